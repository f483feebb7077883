import { describe, expect, it } from "vitest";
import type { AppNotification, NotifyInput } from "./notificationCenterService";
import { DIGEST_RECORD_KEY, runDailyDigest } from "./dailyDigest";

class MemoryStorage {
  readonly items = new Map<string, string>();
  getItem = (key: string) => this.items.get(key) ?? null;
  setItem = (key: string, value: string) => void this.items.set(key, value);
}

const HOUR = 3_600_000;
const MORNING = new Date(2026, 11, 16, 8, 0, 0).getTime();

function feedOf(items: [kind: string, title: string, hoursAgo: number, severity?: AppNotification["severity"]][]) {
  const posted: NotifyInput[] = [];
  const list: AppNotification[] = items.map(([kind, title, hoursAgo, severity = "info"], i) => ({
    id: `n${i}`,
    ts: MORNING - hoursAgo * HOUR,
    kind,
    severity,
    title,
    read: false,
  }));
  return { posted, list: () => list, notify: (input: NotifyInput) => void posted.push(input) };
}

describe("the daily digest", () => {
  it("summarises the last day on a first start, once a day, and from the last digest on the next day", () => {
    const storage = new MemoryStorage();
    const feed = feedOf([
      ["run_completed", "Run completed: A", 2],
      ["run_failed", "Run failed: B", 3, "error"],
      ["run_completed", "Run completed: old", 30],
      ["digest", "While you were away", 1],
    ]);
    const first = runDailyDigest(feed, MORNING, storage);
    expect(first).toMatchObject({ sinceTs: MORNING - 24 * HOUR, runsCompleted: 1, runsFailed: 1 });
    expect(runDailyDigest(feed, MORNING + HOUR, storage)).toBeNull();
    expect(feed.posted).toEqual([
      {
        kind: "digest",
        severity: "warn",
        title: "While you were away: 1 item(s) need attention",
        body: "2 runs (1 ok, 1 failed)\nNeeds attention: Run failed: B",
      },
    ]);
    expect(JSON.parse(storage.getItem(DIGEST_RECORD_KEY)!)).toEqual({ ts: MORNING, day: "2026-12-16" });

    const nextDay = MORNING + 24 * HOUR;
    const later = feedOf([["run_completed", "Run completed: C", -12]]);
    expect(runDailyDigest(later, nextDay, storage)).toMatchObject({ sinceTs: MORNING, runsCompleted: 1 });
  });

  it("posts nothing for a feed of plain info items, yet records the day", () => {
    const storage = new MemoryStorage();
    const feed = feedOf([["info", "Saved", 1]]);
    expect(runDailyDigest(feed, MORNING, storage)).toBeNull();
    expect(feed.posted).toEqual([]);
    expect(JSON.parse(storage.getItem(DIGEST_RECORD_KEY)!).day).toBe("2026-12-16");
  });

  it("reads a record without a numeric ts as none: the last 24 hours", () => {
    const storage = new MemoryStorage();
    storage.setItem(DIGEST_RECORD_KEY, JSON.stringify({ ts: "yesterday", day: "2026-12-15" }));
    const digest = runDailyDigest(feedOf([["run_completed", "Run completed: A", 20]]), MORNING, storage);
    expect(digest?.sinceTs).toBe(MORNING - 24 * HOUR);
  });

  it.each([
    [
      "singulars, the blocked line and the attention order (newest first, three at most)",
      [
        ["run_completed", "Run completed: A", 1],
        ["schedule_started", "Scheduled mission started: M", 2],
        ["watch_action", "Watch fired", 3],
        ["schedule_paused", "Paused: M", 4, "warn"],
        ["heal_applied", "Healed", 5],
        ["schedule_blocked", "Blocked: M", 6, "error"],
        ["info", "Watch: price dropped", 7],
      ],
      "While you were away: 1 item(s) need attention",
      "warn",
      "1 run (1 ok, 0 failed) · 1 schedule fired · 2 watch alerts · 1 schedule auto-paused · 1 heal\n" +
        "1 schedule(s) were blocked waiting for windows.\nNeeds attention: Paused: M · Blocked: M",
    ],
    [
      "plurals",
      [
        ["schedule_started", "S1", 1],
        ["schedule_started", "S2", 2],
        ["heal_applied", "H1", 3],
        ["heal_applied", "H2", 4],
      ],
      "While you were away",
      "info",
      "2 schedules fired · 2 heals",
    ],
    [
      "a queue finish alone",
      [["queue_finished", "Queue finished", 1]],
      "While you were away",
      "info",
      "No automation activity.",
    ],
  ] as const)("%s", (_case, items, title, severity, body) => {
    const feed = feedOf(items.map((item) => [...item]) as Parameters<typeof feedOf>[0]);
    runDailyDigest(feed, MORNING, new MemoryStorage());
    expect(feed.posted).toEqual([{ kind: "digest", severity, title, body }]);
  });
});
