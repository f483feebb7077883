// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { browserTimers } from "../common/clock";
import { SystemLogService } from "../log/systemLogService";
import { MemoryStorage } from "../testing/fakeNative";
import { SystemLogsView } from "./SystemLogsView";

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("System Logs view", () => {
  function makeLog() {
    return new SystemLogService({
      storage: () => new MemoryStorage(),
      timers: browserTimers,
      now: () => 1_700_000_000_000,
      secrets: () => [],
      isShell: () => false,
      captureTarget: () => undefined,
    });
  }

  it("lists entries as they arrive, copies the export and clears after asking", async () => {
    const log = makeLog();
    const copied: string[] = [];
    const confirm = vi.fn(() => true);
    render(<SystemLogsView log={log} copyText={async (text) => void copied.push(text)} confirm={confirm} />);
    expect(screen.getByText("No log entries yet.")).toBeTruthy();
    expect((screen.getByText("Clear logs") as HTMLButtonElement).disabled).toBe(true);
    act(() => log.log("error", "console.error", "boom happened", "more detail", "at stack"));
    expect(screen.getByText("boom happened")).toBeTruthy();
    expect(screen.getByText("more detail")).toBeTruthy();
    expect(screen.getByText("error")).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByText("Copy all")));
    expect(copied).toEqual([log.exportText()]);
    expect(screen.getByText("Copied")).toBeTruthy();
    act(() => vi.advanceTimersByTime(2000));
    expect(screen.getByText("Copy all")).toBeTruthy();
    fireEvent.click(screen.getByText("Clear logs"));
    expect(confirm).toHaveBeenCalledWith("Clear all system logs? This cannot be undone.");
    expect(screen.getByText("No log entries yet.")).toBeTruthy();
  });
});
