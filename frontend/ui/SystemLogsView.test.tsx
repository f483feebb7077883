// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { browserTimers } from "../common/clock";
import { LEGACY_SYSTEM_LOG_STORAGE_KEY, SYSTEM_LOG_STORAGE_KEY, SystemLogService } from "../log/systemLogService";
import { MemoryStorage } from "../testing/fakeNative";
import { SystemLogsView } from "./SystemLogsView";

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("System Logs view", () => {
  function makeLog(storage = new MemoryStorage()) {
    return new SystemLogService({
      storage: () => storage,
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

  // Each entry holds one member of a wrong type; the last is untouched.
  const deep = JSON.parse("[".repeat(5000) + "]".repeat(5000)) as unknown;
  const stored = [
    { id: "a", ts: "t", level: "info", source: "s", message: { text: "an object message" } },
    { id: "b", ts: "t", level: { name: "error" }, source: "s", message: "object level" },
    { id: "c", ts: "t", level: "warn", source: "s", message: "object detail", detail: { lines: ["x"] } },
    { id: "d", ts: 7, level: "error", source: ["s"], message: "list source", stack: 42 },
    { id: { x: 1 }, ts: null, level: "fatal", message: null, detail: deep },
    "not an entry",
    null,
    { id: "z", ts: "2026-12-17T00:00:00.000Z", level: "error", source: "console.error", message: "the good entry" },
  ];

  it.each([
    ["the current key", SYSTEM_LOG_STORAGE_KEY],
    ["the legacy key", LEGACY_SYSTEM_LOG_STORAGE_KEY],
  ])("shows every entry of %s read by type, wrong members as text", (_name, key) => {
    const storage = new MemoryStorage();
    storage.setItem(key, JSON.stringify(stored));
    const log = makeLog(storage);
    render(<SystemLogsView log={log} />);
    expect(document.querySelectorAll(".system-log-entry")).toHaveLength(6);
    expect(screen.getByText("the good entry")).toBeTruthy();
    expect(screen.getByText('{"text":"an object message"}')).toBeTruthy();
    expect(screen.getByText('{"lines":["x"]}')).toBeTruthy();
    expect(screen.getByText('["s"]')).toBeTruthy();
    expect(log.getEntries().map((entry) => entry.level)).toEqual(["info", "info", "warn", "error", "info", "error"]);
    expect(log.exportText()).toContain("[ERROR] [console.error] the good entry");
    // What was read is not written back until the log has something new.
    expect(storage.getItem(key)).toBe(JSON.stringify(stored));
  });
});
