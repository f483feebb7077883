// The start-up merge of the verdict log (1000 store-file entries with 1000 local ones, half of
// them shared) against sorting the same 2000 entries by time stamp, the floor of any merge.

import { bench, describe } from "vitest";
import { browserTimers } from "../../common/clock";
import type { StoreHandle } from "../../shell/native";
import { MemoryStorage } from "../../testing/fakeNative";
import type { VerdictLogEntry } from "../../plan/runTypes";
import { VERDICT_LOG_STORAGE_KEY, VerdictLogService, mergeVerdictEntries } from "./verdictLogService";

const entry = (i: number): VerdictLogEntry => ({
  runId: `run_${Math.floor(i / 12)}`,
  planOrSkillId: "plan_bench",
  stepId: `step_${i % 12}`,
  tierUsed: "element",
  checks: [
    {
      postcondition: { kind: "window_title_contains", expected: "Inbox" },
      observed: 'title="Inbox - Mail"',
      pass: true,
    },
  ],
  outcome: i % 9 === 0 ? "inconclusive" : "pass",
  polledMs: 200,
  latencyMs: 200,
  escalatedToVision: false,
  ts: 1_700_000_000_000 + i * 37,
});

const fromFile = Array.from({ length: 1000 }, (_, i) => entry(i));
const fromLocal = Array.from({ length: 1000 }, (_, i) => entry(i + 500));
const localText = JSON.stringify(fromLocal);

const memoryStore: StoreHandle = {
  path: "verdicts.json",
  get: async <T>() => fromFile as T,
  set: async () => undefined,
  has: async () => true,
  delete: async () => true,
  keys: async () => ["verdicts"],
  save: async () => undefined,
  reload: async () => undefined,
};

describe("verdict log hydration, 1000 + 1000 entries", () => {
  bench("sort 2000 entries by ts", () => {
    [...fromFile, ...fromLocal].sort((a, b) => a.ts - b.ts);
  });
  bench("mergeVerdictEntries (validated sources)", () => {
    mergeVerdictEntries(fromFile, fromLocal);
  });
  // Each round merges the 1000 store-file entries with the 1000 the log then holds.
  const storage = new MemoryStorage();
  storage.setItem(VERDICT_LOG_STORAGE_KEY, localText);
  const log = new VerdictLogService({
    storage: () => storage,
    isShell: () => true,
    openStore: async () => memoryStore,
    timers: browserTimers,
  });
  bench("hydrateFromStoreFile (read, validate, merge, save)", async () => {
    await log.hydrateFromStoreFile();
  });
});
