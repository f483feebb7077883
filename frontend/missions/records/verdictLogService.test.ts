import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { browserTimers } from "../../common/clock";
import { loadStore } from "../../shell/native";
import { FakeNative, MemoryStorage } from "../../testing/fakeNative";
import type { EvaluationOutcome, VerdictLogEntry } from "../../plan/verdicts";
import {
  VERDICT_LOG_MAX_ENTRIES,
  VERDICT_LOG_STORAGE_KEY,
  VERDICT_STORE_FILE,
  VerdictLogService,
} from "./verdictLogService";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function verdict(i: number, fields: Partial<VerdictLogEntry> = {}): VerdictLogEntry {
  return {
    runId: `run_${Math.floor(i / 10)}`,
    planOrSkillId: "plan_1",
    stepId: `s${i % 10}`,
    tierUsed: "element",
    checks: [],
    outcome: "pass",
    polledMs: 10,
    latencyMs: 10,
    escalatedToVision: false,
    ts: 1000 + i,
    ...fields,
  };
}

function makeLog(options: { shell?: boolean; storage?: MemoryStorage; native?: FakeNative } = {}) {
  const storage = options.storage ?? new MemoryStorage();
  const native = options.native ?? new FakeNative();
  const log = new VerdictLogService({
    storage: () => storage,
    isShell: () => options.shell ?? true,
    openStore: (path, opts) => loadStore(path, opts, (cmd, args) => native.invoke(cmd, args) as never),
    timers: browserTimers,
  });
  return { log, storage, native };
}

const stored = (storage: MemoryStorage): VerdictLogEntry[] =>
  JSON.parse(storage.getItem(VERDICT_LOG_STORAGE_KEY) ?? "[]") as VerdictLogEntry[];

describe("the verdict log", () => {
  it("keeps the newest 1000 of 1005 appends and saves once, 400 ms after the last", async () => {
    const { log, storage, native } = makeLog();
    const notified = vi.fn();
    log.subscribe(notified);
    for (let i = 0; i < 1005; i++) log.append(verdict(i));
    expect(log.list()).toHaveLength(VERDICT_LOG_MAX_ENTRIES);
    expect(log.list()[0].ts).toBe(1005);
    expect(notified).toHaveBeenCalledTimes(1005);
    await vi.advanceTimersByTimeAsync(399);
    expect(storage.writes).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(storage.writes).toBe(1);
    expect(stored(storage)).toHaveLength(1000);
    const disk = native.disk(VERDICT_STORE_FILE) as { verdicts: VerdictLogEntry[] };
    expect(Object.keys(disk)).toEqual(["verdicts"]);
    expect(disk.verdicts).toHaveLength(1000);
    expect(disk.verdicts.at(-1)?.ts).toBe(2004);
  });

  it("rolls up a run and lists its entries", () => {
    const { log } = makeLog();
    const outcomes: EvaluationOutcome[] = ["pass", "fail", "fail", "inconclusive", "skipped"];
    outcomes.forEach((outcome, i) => log.append(verdict(i, { outcome })));
    log.append(verdict(50));
    expect(log.rollup("run_0")).toEqual({ runId: "run_0", total: 5, pass: 1, fail: 2, inconclusive: 1, skipped: 1 });
    expect(log.listByRun("run_5").map((e) => e.ts)).toEqual([1050]);
  });

  it("counts a run's steps by their last attempt, while the roll-up counts every verdict entry", () => {
    const { log } = makeLog();
    // s1 failed, was repaired and passed; s2 passed at once; s3 passed, then failed on its retry.
    const attempts: [string, EvaluationOutcome, number][] = [
      ["s1", "fail", 1],
      ["s2", "pass", 2],
      ["s1", "pass", 3],
      ["s3", "pass", 4],
      ["s3", "fail", 4],
    ];
    for (const [stepId, outcome, i] of attempts) log.append(verdict(i, { stepId, outcome }));
    log.append(verdict(11, { stepId: "s1", outcome: "fail" }));
    expect(log.stepRollup("run_0")).toEqual({
      runId: "run_0",
      total: 3,
      pass: 2,
      fail: 1,
      inconclusive: 0,
      skipped: 0,
    });
    expect(log.rollup("run_0")).toEqual({ runId: "run_0", total: 5, pass: 3, fail: 2, inconclusive: 0, skipped: 0 });
  });

  it("loads only valid entries from local storage; a parse error loads nothing", () => {
    const storage = new MemoryStorage();
    storage.setItem(
      VERDICT_LOG_STORAGE_KEY,
      JSON.stringify([verdict(1), { ...verdict(2), checks: "none" }, { ...verdict(3), ts: "late" }, null, verdict(4)]),
    );
    expect(
      makeLog({ storage })
        .log.list()
        .map((e) => e.ts),
    ).toEqual([1001, 1004]);
    storage.setItem(VERDICT_LOG_STORAGE_KEY, "[{oops");
    expect(makeLog({ storage }).log.list()).toEqual([]);
  });

  it("hydrates from both sources in time order without duplicates, the newest 1000", async () => {
    const storage = new MemoryStorage();
    storage.setItem(VERDICT_LOG_STORAGE_KEY, JSON.stringify([verdict(5), verdict(700), verdict(1300)]));
    const native = new FakeNative();
    native.seedFile(VERDICT_STORE_FILE, {
      verdicts: [...Array.from({ length: 1200 }, (_, i) => verdict(i)), { broken: true }],
    });
    const { log } = makeLog({ storage, native });
    const notified = vi.fn();
    log.subscribe(notified);
    await log.hydrateFromStoreFile();
    const merged = log.list();
    expect(merged).toHaveLength(1000);
    expect(merged.at(-1)?.ts).toBe(2300);
    expect(merged[0].ts).toBe(1000 + 201);
    expect(new Set(merged.map((e) => `${e.runId}|${e.stepId}|${e.ts}`)).size).toBe(1000);
    expect(merged.map((e) => e.ts)).toEqual([...merged.map((e) => e.ts)].sort((a, b) => a - b));
    expect(notified).toHaveBeenCalledTimes(1);
    expect(stored(storage)).toEqual(merged);
    expect((native.disk(VERDICT_STORE_FILE) as { verdicts: unknown[] }).verdicts).toEqual(merged);
  });

  it("hydrates from local storage alone outside the shell", async () => {
    const storage = new MemoryStorage();
    storage.setItem(VERDICT_LOG_STORAGE_KEY, JSON.stringify([verdict(2), verdict(1)]));
    const { log, native } = makeLog({ storage, shell: false });
    await log.hydrateFromStoreFile();
    expect(log.list().map((e) => e.ts)).toEqual([1001, 1002]);
    expect(native.calls).toEqual([]);
  });

  it("an unreadable store file still loads local storage", async () => {
    const storage = new MemoryStorage();
    storage.setItem(VERDICT_LOG_STORAGE_KEY, JSON.stringify([verdict(1)]));
    const native = new FakeNative();
    native.fail("plugin:store|load", "store: not a file");
    const { log } = makeLog({ storage, native });
    await log.hydrateFromStoreFile();
    expect(log.list()).toHaveLength(1);
  });

  it("clear empties the log, removes the key and writes an empty list to the store file", async () => {
    const { log, storage, native } = makeLog();
    log.append(verdict(1));
    await log.flush();
    const notified = vi.fn();
    log.subscribe(notified);
    await log.clear();
    expect(log.list()).toEqual([]);
    expect(storage.getItem(VERDICT_LOG_STORAGE_KEY)).toBeNull();
    expect(native.disk(VERDICT_STORE_FILE)).toEqual({ verdicts: [] });
    expect(notified).toHaveBeenCalledTimes(1);
  });

  it("ignores storage and store failures", async () => {
    const storage = new MemoryStorage();
    storage.failWrites = true;
    const native = new FakeNative();
    native.fail("plugin:store|set", "disk full");
    const { log } = makeLog({ storage, native });
    log.append(verdict(1));
    await expect(log.flush()).resolves.toBeUndefined();
    expect(log.list()).toHaveLength(1);
  });
});
