import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { browserTimers } from "../common/clock";
import { FlashLine } from "./flashMessage";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("flash line", () => {
  it("empties the line 5000 ms after each flash, whichever message it then shows", () => {
    const seen: (string | null)[] = [];
    const flash = new FlashLine(browserTimers, (message) => seen.push(message));
    flash.flash("one");
    vi.advanceTimersByTime(3000);
    flash.flash("two");
    vi.advanceTimersByTime(2000);
    expect(flash.current()).toBeNull();
    expect(seen).toEqual(["one", "two", null]);
  });
});
