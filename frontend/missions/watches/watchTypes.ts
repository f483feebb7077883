// What a watch compares and what it queues when its condition holds.

import { textOr } from "../../common/readByType";
import { isPlainObject } from "../../plan/planTypes";

export type WatchMode = "any_change" | "contains" | "not_contains" | "increased" | "decreased";

export type WatchActionKind = "macro" | "skill" | "history_plan" | "routine";

export interface WatchAction {
  kind: WatchActionKind | string;
  refId: string;
  label: string;
}

/** A watch inside a schedule: the value its run captured under a storage key. */
export interface ScheduleWatch {
  storageKey: string;
  mode: WatchMode | string;
  expected?: string;
  action?: WatchAction;
}

export interface WatchEvaluation {
  prev: string | null;
  next: string;
  fired: boolean;
  reason: string;
}

/** A stored action of a watch, or nothing when it names no kind and source. */
export function readWatchAction(value: unknown): WatchAction | undefined {
  if (!isPlainObject(value) || typeof value.kind !== "string" || typeof value.refId !== "string") return undefined;
  return { kind: value.kind, refId: value.refId, label: textOr(value.label, value.refId) };
}
