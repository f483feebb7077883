// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { SPLASH_DURATION_MS, Splash } from "./Splash";

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("Splash", () => {
  it("completes at 8500 ms exactly once, even if a click follows", () => {
    const onComplete = vi.fn();
    render(<Splash onComplete={onComplete} />);
    act(() => vi.advanceTimersByTime(SPLASH_DURATION_MS - 1));
    expect(onComplete).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(onComplete).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole("button", { name: "Loading screen — press any key or click to skip" }));
    expect(onComplete).toHaveBeenCalledTimes(1);
  });

  it("ends on a click on the skip button, or on Escape, Enter or Space while it has focus", () => {
    for (const end of ["click", "Escape", "Enter", " "]) {
      const onComplete = vi.fn();
      const { unmount } = render(<Splash onComplete={onComplete} />);
      const overlay = screen.getByRole("button", { name: /Loading screen/ });
      expect(document.activeElement).toBe(overlay);
      if (end === "click") fireEvent.click(screen.getByText("Skip intro →"));
      else fireEvent.keyDown(overlay, { key: end });
      expect(onComplete).toHaveBeenCalledTimes(1);
      act(() => vi.advanceTimersByTime(SPLASH_DURATION_MS));
      expect(onComplete).toHaveBeenCalledTimes(1);
      unmount();
    }
  });

  it("never shows more than four boot lines", () => {
    const { container } = render(<Splash onComplete={() => {}} />);
    act(() => vi.advanceTimersByTime(800 * 3));
    expect(container.querySelectorAll(".splash-boot-line")).toHaveLength(3);
    act(() => vi.advanceTimersByTime(800 * 5));
    const lines = [...container.querySelectorAll(".splash-boot-line")].map((line) => line.textContent);
    expect(lines).toHaveLength(4);
    expect(lines.every((line) => line?.startsWith("> "))).toBe(true);
  });
});
