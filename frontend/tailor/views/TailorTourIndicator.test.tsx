// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ListenerSet } from "../../common/listenerSet";
import type { TourState, TourStatus } from "../tour/tourTypes";
import { TailorTourIndicator } from "./TailorTourIndicator";

afterEach(cleanup);

function fakeTour(status: TourStatus = "idle") {
  const listeners = new ListenerSet<TourState>();
  let state = { status } as TourState;
  return {
    subscribe: (listener: (next: TourState) => void) => listeners.subscribeWithCurrent(listener, state),
    set(next: TourStatus) {
      state = { status: next } as TourState;
      act(() => listeners.notify(state));
    },
  };
}

const indicator = () => screen.queryByTestId("tailor-tour-indicator");

describe("the tour indicator", () => {
  it("follows the tour only after Tailor first opened, and shows while the panel is closed", async () => {
    const tour = fakeTour("recording");
    const load = vi.fn(async () => tour);
    const onOpen = vi.fn();
    const view = render(<TailorTourIndicator load={load} tailorOpen={false} onOpen={onOpen} />);
    expect(load).not.toHaveBeenCalled();

    view.rerender(<TailorTourIndicator load={load} tailorOpen onOpen={onOpen} />);
    await act(async () => undefined);
    expect(load).toHaveBeenCalledOnce();
    expect(indicator()).toBeNull();

    view.rerender(<TailorTourIndicator load={load} tailorOpen={false} onOpen={onOpen} />);
    expect(indicator()?.textContent).toBe("Tailor tour recording · open to finish");
    tour.set("paused");
    expect(indicator()?.textContent).toBe("Tailor tour paused · open to finish");
    fireEvent.click(indicator()!);
    expect(onOpen).toHaveBeenCalledOnce();
  });

  it.each<[TourStatus, boolean]>([
    ["idle", false],
    ["recording", true],
    ["paused", true],
    ["finishing", true],
    ["finished", false],
    ["error", false],
  ])("a %s tour shows it: %s", async (status, shown) => {
    const tour = fakeTour();
    const load = async () => tour;
    const view = render(<TailorTourIndicator load={load} tailorOpen onOpen={() => undefined} />);
    await act(async () => undefined);
    view.rerender(<TailorTourIndicator load={load} tailorOpen={false} onOpen={() => undefined} />);
    tour.set(status);
    expect(!!indicator()).toBe(shown);
  });
});
