// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ListenerSet } from "../../../common/listenerSet";
import { TailorCandidatesBanner } from "./TailorCandidatesBanner";

afterEach(cleanup);

function source(readiness: string[]) {
  const listeners = new ListenerSet();
  let list = readiness.map((r, i) => ({ id: `c${i}`, title: `T${i}`, readiness: r }));
  return {
    list: () => list,
    subscribe: listeners.subscribe,
    set(next: string[]) {
      list = next.map((r, i) => ({ id: `c${i}`, title: `T${i}`, readiness: r }));
      listeners.notify();
    },
  };
}

describe("the Define view's candidate notice", () => {
  it("counts waiting and ready candidates only, follows changes, hides at none and opens Tailor", () => {
    const candidates = source(["needs_binding", "ready_to_walk", "walked", "dismissed", "superseded", "needs_binding"]);
    const open = vi.fn();
    render(<TailorCandidatesBanner link={{ source: candidates, open }} />);
    expect(screen.getByTestId("tailor-candidates-banner").textContent).toBe("3 mission candidate(s) ready in Tailor");
    fireEvent.click(screen.getByTestId("tailor-candidates-banner"));
    expect(open).toHaveBeenCalledOnce();
    act(() => candidates.set(["ready_to_walk"]));
    expect(screen.getByTestId("tailor-candidates-banner").textContent).toBe("1 mission candidate(s) ready in Tailor");
    act(() => candidates.set(["promoted", "dismissed"]));
    expect(screen.queryByTestId("tailor-candidates-banner")).toBeNull();
  });
});
