// The capture statistics of a stored run record (a skill's baseline, a journal entry), read by type:
// a member of the wrong type reads as none.

import { numberOr, numberRecord, textList } from "../common/readByType";
import type { CaptureStats } from "./run";
import { isPlainObject } from "./planTypes";

export function readCaptureStats(value: unknown): CaptureStats {
  const stats = isPlainObject(value) ? value : {};
  return {
    attempted: numberOr(stats.attempted, 0),
    byKind: numberRecord(stats.byKind),
    charsGathered: numberOr(stats.charsGathered, 0),
    keysStored: textList(stats.keysStored),
    keysConsumed: textList(stats.keysConsumed),
  };
}
