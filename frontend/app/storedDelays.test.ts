// Every timer whose delay comes from stored or imported numbers, over the same table of huge,
// non-finite and negative values, on fake timers (which, like the page's, fire a delay past 2^31−1 ms
// at once): each waits its bound, and none runs its work without pause.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { TimerApi } from "../common/clock";
import { TIMER_DELAY_MAX_MS } from "../common/timerDelay";
import { BACKUP_SCHEMA, type WorkspaceBackup } from "../backup/workspaceBackup";
import { WorkspaceAutoBackup } from "../backup/workspaceAutoBackup";
import { MAIL, methodsKit } from "../testing/bridgeMethodsKit";
import { engineKit, phase, plan, step } from "../missions/engine/engine.testkit";
import { readinessWaitMs } from "../worldModel/worldLearning";
import { DEFAULT_SURFACE_DELAY_MS } from "../worldModel/worldState";

beforeEach(() => void vi.useFakeTimers({ now: 5000 }));
afterEach(() => void vi.useRealTimers());

/** The page's own timers, unbounded, so a site's missing bound shows as a timer that fires at once. */
const rawTimers: TimerApi = {
  setTimeout: (callback, ms) => setTimeout(callback, ms),
  clearTimeout: (handle) => clearTimeout(handle as never),
};

const MAX = TIMER_DELAY_MAX_MS;
const MINUTE = 60_000;

// The stored value, then what each timer waits for it: the top of its range for anything huge, its
// floor for anything below, its default for what is no number.
const STORED: [label: string, value: unknown, backupMs: number, approvalMs: number, pacingMs: number][] = [
  ["35,792 (minutes just past a timer)", 35_792, MAX, 35_792_000, 35_792],
  ["40000", 40_000, MAX, 40_000_000, 40_000],
  ["1e21", 1e21, MAX, MAX, MAX],
  ["Infinity (1e999 in JSON)", Infinity, MAX, MAX, MAX],
  ["NaN", NaN, 30 * MINUTE, 120_000, 0],
  ["negative", -5, 5 * MINUTE, 50, 0],
  ["-Infinity", -Infinity, 5 * MINUTE, 50, 0],
  ["a text", "abc", 30 * MINUTE, 120_000, 0],
];

async function backupKit(intervalMinutes: unknown) {
  let snapshots = 0;
  let clock = 1000;
  const values = new Map<string, unknown>();
  const backup = new WorkspaceAutoBackup({
    isShell: () => true,
    engineStatus: () => "idle",
    settings: async () => ({ auto: true, intervalMinutes: intervalMinutes as number, keep: 5 }),
    openStore: async () => ({
      get: async <T>(key: string) => values.get(key) as T | undefined,
      set: async (key, value) => void values.set(key, value),
      delete: async (key) => values.delete(key),
      keys: async () => [...values.keys()],
      save: async () => undefined,
    }),
    build: async (): Promise<WorkspaceBackup> => {
      snapshots += 1;
      return { schema: BACKUP_SCHEMA, exportedAt: clock++, sections: {} };
    },
    restore: async () => ({ ok: true, results: [] }),
    timers: rawTimers,
    warn: () => undefined,
  });
  await backup.start();
  return { backup, snapshots: () => snapshots };
}

describe.each(STORED)("a stored delay of %s", (_label, value, backupMs, approvalMs, pacingMs) => {
  it("automatic backup: one snapshot at start, the next after the bounded interval", async () => {
    const kit = await backupKit(value);
    await vi.advanceTimersByTimeAsync(300);
    expect(kit.snapshots()).toBe(1);
    await vi.advanceTimersByTimeAsync(backupMs - 301);
    expect(kit.snapshots()).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(kit.snapshots()).toBe(2);
    kit.backup.stop();
  });

  it("agent approval: the request waits the bounded time-out", async () => {
    const kit = methodsKit({ approvalTimeoutSec: value as number });
    kit.setUnderPoint({ name: "Send", controlType: "button" });
    await kit.call("action.click", { window: MAIL.id, screenX: 300, screenY: 182 }, "bot", { approvalWaitMs: 0 });
    const [request] = kit.approvals.list();
    expect(request.expiresAt - request.createdAt).toBe(approvalMs);
    await vi.advanceTimersByTimeAsync(Math.min(1000, approvalMs - 1));
    expect(kit.approvals.count()).toBe(1);
  });

  it("agent tier request: waits five times the bounded time-out, at least 150 s", async () => {
    const kit = methodsKit({ approvalTimeoutSec: value as number });
    await kit.call("hello", { requestedTier: "act" }, "newcomer");
    const [request] = kit.approvals.list();
    const expected = Math.min(MAX, Math.max(150_000, approvalMs * 5));
    expect(request.expiresAt - request.createdAt).toBe(expected);
    await vi.advanceTimersByTimeAsync(1000);
    expect(kit.approvals.count()).toBe(1);
  });

  it("step pacing of a stored plan: the gap is held, bounded", async () => {
    const kit = engineKit();
    kit.engine.loadPlan(
      plan([phase("p1", [step("a", "click"), step("b", "click")])], { metadata: { interStepDelayMs: value } }),
    );
    const run = kit.engine.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(kit.calls).toHaveLength(pacingMs === 0 ? 2 : 1);
    if (pacingMs > 0) {
      await vi.advanceTimersByTimeAsync(Math.min(pacingMs - 1, 10_000));
      expect(kit.calls).toHaveLength(1);
      expect(kit.runWaits.getActive()?.totalMs).toBe(pacingMs);
      kit.engine.continueWait();
    }
    await run;
    expect(kit.calls).toHaveLength(2);
  });

  it("readiness wait of a learned program: within 0.8..6 s", () => {
    const wait = readinessWaitMs({ surfaceDelayMsEwma: value as number, samples: 3 });
    const huge = typeof value === "number" && value > 0;
    const low = typeof value === "number" && value < 0;
    expect(wait).toBe(huge ? 6000 : low ? 800 : DEFAULT_SURFACE_DELAY_MS);
  });
});
