import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { MemoryStorage } from "../testing/fakeNative";
import { browserTimers } from "../common/clock";
import { seededPicks } from "../testing/seededRandom.mjs";
import { NOTIFICATION_STORAGE_KEY, NotificationCenterService } from "./notificationCenterService";

function makeCenter(storage = new MemoryStorage(), os = { hidden: true, permitted: true }) {
  const shown: string[] = [];
  const center = new NotificationCenterService({
    storage: () => storage,
    timers: browserTimers,
    now: () => Date.now(),
    os: { pageHidden: () => os.hidden, permitted: () => os.permitted, show: (title) => shown.push(title) },
  });
  return { center, storage, shown, os };
}

// Taken before the fake clock starts.
const ID_SEED = Number(process.env.NOTIFICATION_SEED ?? Date.now() % 100_000);

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(1_700_000_000_000);
});
afterEach(() => vi.useRealTimers());

describe("notification center", () => {
  it("creates capped, cut notifications, newest first, and saves once after a burst", () => {
    const { center, storage } = makeCenter();
    const first = center.notify({ kind: "info", title: "t".repeat(250), body: "b".repeat(1200) });
    expect(first).toMatchObject({ id: "ntf_1700000000000_1", ts: 1_700_000_000_000, severity: "info", read: false });
    expect(first.title).toHaveLength(200);
    expect(first.body).toHaveLength(1000);
    for (let i = 2; i <= 101; i += 1) center.notify({ kind: "run_completed", severity: "success", title: `n${i}` });
    expect(center.list()).toHaveLength(100);
    expect(center.list()[0].title).toBe("n101");
    expect(center.list().at(-1)!.title).toBe("n2");
    expect(storage.writes).toBe(0);
    vi.advanceTimersByTime(400);
    expect(storage.writes).toBe(1);
    expect(JSON.parse(storage.getItem(NOTIFICATION_STORAGE_KEY)!)).toHaveLength(100);
  });

  it("loads only entries with a text id, kind and title, a number ts and a boolean read; the rest by type", () => {
    const storage = new MemoryStorage();
    const whole = { kind: "info", title: "ok", read: false };
    storage.setItem(
      NOTIFICATION_STORAGE_KEY,
      JSON.stringify([
        { id: "a", ts: 1, kind: "info", severity: "warn", title: "ok", body: "text", read: true },
        { id: "b", ts: 2, kind: "run_failed", severity: "loud", title: "bad extras", body: { a: 1 }, read: false },
        { id: "c", ts: 3, kind: "info", title: "t".repeat(300), body: "b".repeat(2000), read: false },
        { id: "no-read", ts: 4, kind: "info", title: "missing read" },
        { ...whole, id: "read-text", ts: 4, read: "no" },
        { ...whole, id: "ts-text", ts: "1" },
        { ...whole, id: "ts-nan", ts: null },
        { ...whole, id: "no-kind", ts: 4, kind: undefined },
        { ...whole, id: "kind-number", ts: 4, kind: 7 },
        { ...whole, id: 3, ts: 4 },
        { ...whole, id: "title-null", ts: 4, title: null },
        "junk",
        null,
        [],
      ]),
    );
    const { center } = makeCenter(storage);
    const [c, b, a] = center.list();
    expect(center.list().map((entry) => entry.id)).toEqual(["c", "b", "a"]);
    expect(a).toEqual({ id: "a", ts: 1, kind: "info", severity: "warn", title: "ok", body: "text", read: true });
    expect(b).toEqual({ id: "b", ts: 2, kind: "run_failed", severity: "info", title: "bad extras", read: false });
    expect([c.title.length, c.body?.length]).toEqual([200, 1000]);
  });

  it("keeps the newest of stored entries sharing an id, so marking one read marks one", () => {
    const storage = new MemoryStorage();
    const entry = (id: string, ts: number, title: string) => ({ id, ts, kind: "info", title, read: false });
    storage.setItem(
      NOTIFICATION_STORAGE_KEY,
      JSON.stringify([
        entry("x", 5, "newest x"),
        entry("y", 1, "y"),
        entry("x", 2, "older x"),
        entry("x", 5, "last x"),
      ]),
    );
    const { center } = makeCenter(storage);
    expect(center.list().map((item) => item.title)).toEqual(["last x", "y"]);
    center.markRead("x");
    expect(center.unreadCount()).toBe(1);
  });

  it("holds every id once whatever was stored and added (generated lists)", () => {
    const seed = ID_SEED;
    console.info(`notification ids seed ${seed} (NOTIFICATION_SEED to repeat)`);
    const picks = seededPicks(seed);
    for (let round = 0; round < 50; round += 1) {
      const stored = Array.from({ length: picks.int(150) }, () => ({
        id: `ntf_1700000000000_${picks.int(20)}`,
        ts: picks.chance(0.1) ? "1" : 1_700_000_000_000 + picks.int(3),
        kind: picks.pick(["info", "digest", 7]),
        title: "t",
        read: picks.pick([true, false, "no"]),
      }));
      const storage = new MemoryStorage();
      storage.setItem(NOTIFICATION_STORAGE_KEY, JSON.stringify(stored));
      const { center } = makeCenter(storage);
      for (let added = picks.int(5); added > 0; added -= 1) center.notify({ kind: "info", title: "new" });
      const ids = center.list().map((item) => item.id);
      expect(new Set(ids).size, `seed ${seed} round ${round}`).toBe(ids.length);
      expect(ids.length).toBeLessThanOrEqual(100);
      center
        .list()
        .forEach((item) =>
          expect([typeof item.ts, typeof item.kind, typeof item.read]).toEqual(["number", "string", "boolean"]),
        );
    }
  });

  it("marks read without saving or telling anyone when nothing changes", () => {
    const { center, storage } = makeCenter();
    const one = center.notify({ kind: "info", title: "x" });
    center.notify({ kind: "info", title: "y" });
    vi.advanceTimersByTime(400);
    const listener = vi.fn();
    center.subscribe(listener);
    center.markRead(one.id);
    expect(center.unreadCount()).toBe(1);
    center.markRead(one.id);
    center.markRead("missing");
    expect(listener).toHaveBeenCalledTimes(1);
    center.markAllRead();
    center.markAllRead();
    expect(listener).toHaveBeenCalledTimes(2);
    vi.advanceTimersByTime(400);
    expect(storage.writes).toBe(2);
    center.clear();
    expect(storage.getItem(NOTIFICATION_STORAGE_KEY)).toBeNull();
    expect(center.list()).toEqual([]);
  });

  it("keeps notifying the other listeners when one throws", () => {
    const { center } = makeCenter();
    const later = vi.fn();
    center.subscribe(() => {
      throw new Error("bad listener");
    });
    center.subscribe(later);
    expect(() => center.notify({ kind: "info", title: "x" })).not.toThrow();
    expect(later).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["escalation off", { on: false, severity: "error", hidden: true, permitted: true }, false],
    ["an info notice", { on: true, severity: "info", hidden: true, permitted: true }, false],
    ["a success notice", { on: true, severity: "success", hidden: true, permitted: true }, false],
    ["an error while the window is visible", { on: true, severity: "error", hidden: false, permitted: true }, false],
    ["without permission", { on: true, severity: "warn", hidden: true, permitted: false }, false],
    ["a warning while hidden", { on: true, severity: "warn", hidden: true, permitted: true }, true],
    ["an error while hidden", { on: true, severity: "error", hidden: true, permitted: true }, true],
  ] as const)("raises to the OS: %s → %s", (_name, c, expected) => {
    const { center, shown } = makeCenter(undefined, { hidden: c.hidden, permitted: c.permitted });
    center.setOsEscalation(c.on);
    center.notify({ kind: "run_failed", severity: c.severity, title: "Run failed" });
    expect(shown.length > 0).toBe(expected);
  });

  it("answers every caller of list its own copy, while views keep one snapshot until a change", () => {
    const { center } = makeCenter();
    for (const title of ["b", "c", "a"]) center.notify({ kind: "info", title });
    const first = center.list();
    first.sort((x, y) => x.title.localeCompare(y.title));
    first.length = 1;
    expect(center.list().map((entry) => entry.title)).toEqual(["a", "c", "b"]);
    expect(center.list()).not.toBe(center.list());
    const snapshot = center.getSnapshot();
    expect(center.getSnapshot()).toBe(snapshot);
    center.markAllRead();
    expect(center.getSnapshot()).not.toBe(snapshot);
    expect(center.getSnapshot().map((entry) => entry.read)).toEqual([true, true, true]);
  });
});
