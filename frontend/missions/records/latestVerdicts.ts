// A step of a run counts by its last attempt: a failed attempt that a repair or retry mended is not
// a failed step. The verdict log keeps every attempt; the step summaries read it through this.

import { newestPerKey } from "../../common/newestPerKey";
import type { VerdictLogEntry } from "../../plan/verdicts";

/** One entry per run and step, its latest (by time; of equal times the later logged), in log order. */
export const latestVerdicts = (entries: readonly VerdictLogEntry[]): VerdictLogEntry[] =>
  newestPerKey(
    entries,
    (entry) => JSON.stringify([entry.runId, entry.planOrSkillId, entry.stepId]),
    (entry) => entry.ts,
  );
