import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { browserTimers } from "../../common/clock";
import { LIVE_SESSIONS_STORAGE_KEY, LiveSessionStore } from "./liveSessionStore";
import { memoryStorage } from "./live.testkit";
import type { LiveSessionSnapshot } from "./liveTypes";

const HOUR = 3_600_000;

function snapshot(id: string, updatedAt: number, extra: Partial<LiveSessionSnapshot> = {}): LiveSessionSnapshot {
  return {
    id,
    startedAt: updatedAt - 10,
    updatedAt,
    status: "idle",
    primaryWindowId: "native_1",
    targetWindowIds: ["native_1"],
    windowFingerprints: [{ windowId: "native_1", title: "Inbox - Mail", process: "mail.exe" }],
    messages: [],
    annotations: [],
    navigationContext: [],
    finalizedRecordingId: null,
    commandHistory: [],
    ...extra,
  };
}

const message = (i: number) => ({ id: `msg_${i}`, ts: i, role: "user" as const, content: `m${i}` });

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("the live session store", () => {
  it("writes once, 500 ms after the last change", () => {
    const storage = memoryStorage();
    const store = new LiveSessionStore({ storage: () => storage, timers: browserTimers });
    store.record(snapshot("a", 1));
    vi.advanceTimersByTime(300);
    store.record(snapshot("a", 2));
    vi.advanceTimersByTime(499);
    expect(storage.data.has(LIVE_SESSIONS_STORAGE_KEY)).toBe(false);
    vi.advanceTimersByTime(1);
    expect(JSON.parse(storage.data.get(LIVE_SESSIONS_STORAGE_KEY) ?? "")).toEqual([snapshot("a", 2)]);
  });

  it("keeps ten snapshots, newest first, and each one's last 400 messages", () => {
    const storage = memoryStorage();
    const store = new LiveSessionStore({ storage: () => storage, timers: browserTimers });
    for (let i = 1; i <= 11; i += 1) store.record(snapshot(`s${i}`, i * 100));
    store.record(snapshot("s5", 2000, { messages: Array.from({ length: 450 }, (_, i) => message(i)) }));
    const list = store.list();
    expect(list.map((s) => s.id)).toEqual(["s5", "s11", "s10", "s9", "s8", "s7", "s6", "s4", "s3", "s2"]);
    expect(store.get("s5")?.messages.map((m) => m.id)).toEqual(Array.from({ length: 400 }, (_, i) => `msg_${i + 50}`));
    store.flush();
    expect(JSON.parse(storage.data.get(LIVE_SESSIONS_STORAGE_KEY) ?? "")).toHaveLength(10);
  });

  it.each([
    ["a fresh idle draft", snapshot("d", 0), 23 * HOUR, "d"],
    ["a draft 25 hours old", snapshot("d", 0), 25 * HOUR, null],
    ["a stopped session", snapshot("d", 0, { status: "stopped" }), HOUR, null],
  ])("offers %s for resumption: %s", (_name, stored, now, expected) => {
    const store = new LiveSessionStore({ storage: () => memoryStorage(), timers: browserTimers });
    store.record(stored);
    expect(store.resumableDraft(now)?.id ?? null).toBe(expected);
  });

  it("looks only at the newest snapshot, and a consumed one is never offered again", () => {
    const store = new LiveSessionStore({ storage: () => memoryStorage(), timers: browserTimers });
    store.record(snapshot("old", 100));
    store.record(snapshot("new", 200, { status: "stopped" }));
    expect(store.resumableDraft(300)).toBeNull();
    store.record(snapshot("newer", 400));
    store.markConsumed("newer");
    expect(store.get("newer")?.status).toBe("stopped");
    expect(store.resumableDraft(500)).toBeNull();
  });

  it("reads back only well-formed snapshots from whatever the key holds", () => {
    const storage = memoryStorage();
    storage.setItem(
      LIVE_SESSIONS_STORAGE_KEY,
      JSON.stringify([
        snapshot("good", 5),
        { ...snapshot("no-status", 6), status: 3 },
        { ...snapshot("no-start", 7), startedAt: "x" },
        { ...snapshot("no-lists", 8), annotations: null },
        null,
        "text",
        {
          ...snapshot("loose", 9),
          commandHistory: "not a list",
          messages: [message(1), 7, null, { ...message(2), role: "root" }],
          annotations: [null, { windowId: "native_1", kind: "point", relX: "x", relY: 0, comment: "" }],
          navigationContext: [{ summary: 5 }, "note"],
        },
      ]),
    );
    const store = new LiveSessionStore({ storage: () => storage, timers: browserTimers });
    expect(store.list().map((s) => s.id)).toEqual(["loose", "good"]);
    expect(store.get("loose")).toMatchObject({
      commandHistory: [],
      messages: [message(1)],
      annotations: [],
      navigationContext: [],
    });
  });

  it.each([
    ["not JSON", "{"],
    ["an object", '{"a":1}'],
  ])("starts empty when the key holds %s", (_name, text) => {
    const storage = memoryStorage();
    storage.setItem(LIVE_SESSIONS_STORAGE_KEY, text);
    expect(new LiveSessionStore({ storage: () => storage, timers: browserTimers }).list()).toEqual([]);
  });

  it("survives a storage that refuses every call", () => {
    const refusing = {
      getItem: () => {
        throw new Error("denied");
      },
      setItem: () => {
        throw new Error("full");
      },
      removeItem: () => {
        throw new Error("denied");
      },
    } as unknown as Storage;
    const store = new LiveSessionStore({ storage: () => refusing, timers: browserTimers });
    store.record(snapshot("a", 1));
    expect(() => store.flush()).not.toThrow();
    expect(store.latest()?.id).toBe("a");
    expect(() => store.clear()).not.toThrow();
    expect(store.list()).toEqual([]);
  });
});
