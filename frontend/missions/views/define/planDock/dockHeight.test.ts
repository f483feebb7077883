import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { browserTimers } from "../../../../common/clock";
import { MemoryStorage } from "../../../../testing/fakeNative";
import { DOCK_TALL_STORAGE_KEY, DockHover, readDockPinned, writeDockPinned } from "./dockHeight";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("dock height", () => {
  it("grows once the pointer has rested 400 ms and shrinks 220 ms after leave, unless the pointer came back", () => {
    const tall = vi.fn();
    const hover = new DockHover(browserTimers, tall);
    hover.enter();
    vi.advanceTimersByTime(399);
    expect(tall).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    hover.leave();
    vi.advanceTimersByTime(219);
    expect(tall.mock.calls).toEqual([[true]]);
    hover.enter();
    vi.advanceTimersByTime(500);
    expect(tall.mock.calls).toEqual([[true], [true]]);
    hover.leave();
    vi.advanceTimersByTime(220);
    expect(tall.mock.lastCall).toEqual([false]);
  });

  it("a press before the pointer has rested keeps the dock's height until the pointer leaves", () => {
    const tall = vi.fn();
    const hover = new DockHover(browserTimers, tall);
    hover.enter();
    vi.advanceTimersByTime(150);
    hover.press();
    hover.enter();
    vi.advanceTimersByTime(1000);
    expect(tall).not.toHaveBeenCalled();
    hover.leave();
    hover.enter();
    vi.advanceTimersByTime(400);
    expect(tall.mock.calls).toEqual([[true]]);
  });

  it("keeps the pin in storage as true or false", () => {
    const storage = new MemoryStorage();
    expect(readDockPinned(() => storage)).toBe(false);
    writeDockPinned(() => storage, true);
    expect(storage.getItem(DOCK_TALL_STORAGE_KEY)).toBe("true");
    expect(readDockPinned(() => storage)).toBe(true);
    storage.failReads = true;
    expect(readDockPinned(() => storage)).toBe(false);
  });
});
