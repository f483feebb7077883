// @vitest-environment jsdom
import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ListenerSet } from "../../common/listenerSet";
import { tailorDocument } from "../candidates/candidate.testkit";
import { TailorPanel } from "./TailorPanel";
import { coalescedSubscribe, sharedTurn } from "./coalescedSubscribe";
import { panelKit } from "./panel.testkit";

afterEach(cleanup);

/** A scheduler whose turns run when the test says. */
function turns() {
  const queued: (() => void)[] = [];
  const schedule = vi.fn((run: () => void) => void queued.push(run));
  return { schedule, next: () => queued.splice(0).forEach((run) => run()) };
}

describe("coalesced subscriptions", () => {
  it("pass a burst on once per turn, and nothing after unsubscribing", () => {
    const changes = new ListenerSet();
    const { schedule, next } = turns();
    const heard = vi.fn();
    const stop = coalescedSubscribe(changes.subscribe, schedule)(heard);
    for (let i = 0; i < 5; i++) changes.notify();
    expect(heard).not.toHaveBeenCalled();
    next();
    expect(heard).toHaveBeenCalledOnce();
    expect(schedule).toHaveBeenCalledOnce();
    changes.notify();
    stop();
    next();
    expect(heard).toHaveBeenCalledOnce();
  });

  it("pass each change at once without a scheduler", () => {
    const changes = new ListenerSet();
    const heard = vi.fn();
    coalescedSubscribe(changes.subscribe, undefined)(heard);
    changes.notify();
    changes.notify();
    expect(heard).toHaveBeenCalledTimes(2);
  });

  it("share one turn, and a failing run holds back none of the others", () => {
    const { schedule, next } = turns();
    const shared = sharedTurn(schedule);
    const ran: string[] = [];
    shared(() => ran.push("a"));
    shared(() => {
      throw new Error("broken view");
    });
    shared(() => ran.push("c"));
    expect(schedule).toHaveBeenCalledOnce();
    next();
    expect(ran).toEqual(["a", "c"]);
    shared(() => ran.push("d"));
    expect(schedule).toHaveBeenCalledTimes(2);
  });
});

describe("the panel during an import", () => {
  it("draws a burst of model changes in one turn, then shows all of them", () => {
    const kit = panelKit();
    const { schedule, next } = turns();
    render(<TailorPanel services={{ ...kit.services, frame: schedule }} onClose={() => undefined} />);
    act(next);
    schedule.mockClear();
    const counts = () => screen.getByTestId("tailor-counts").textContent;
    expect(counts()).toContain("0 documents");
    act(() => {
      kit.orgModel.upsertCollection({ id: "col_a", label: "Handbook", kind: "folder", rootPath: "/docs" });
      for (let i = 0; i < 30; i++) kit.orgModel.upsertDocument(tailorDocument(`d${i}`, { collectionId: "col_a" }));
    });
    expect(counts()).toContain("0 documents");
    expect(schedule).toHaveBeenCalledOnce();
    act(next);
    expect(counts()).toContain("30 documents");
  });
});
