// The queue's records: what an item holds, the queue's constants and its fixed notes, and how a
// stored list is read back (the stored text is outside input: anything malformed is dropped).

import { nestedWithin } from "../../common/readByType";
import { stripEngineOnlyParams } from "../../plan/engineOnlyParams";
import { normalizeMissionPlanShape } from "../../plan/normalizePlan";
import { type MultiWindowMissionPlan, isPlainObject } from "../../plan/planTypes";

export type QueueItemKind = "plan" | "macro" | "skill";
export type QueueItemStatus = "queued" | "running" | "completed" | "failed" | "cancelled";
/** Absent means always; "always" itself is never stored. */
export type RunCondition = "prev_succeeded" | "prev_failed";

export interface MacroQueueOptions {
  speedMultiplier?: number;
  windowMap?: Record<string, string>;
  parameterValues?: Record<string, string>;
}

/** What an item runs, by kind. */
export interface QueuePayload {
  plan?: MultiWindowMissionPlan;
  recordingId?: string;
  macroOptions?: MacroQueueOptions;
  skillId?: string;
  parameterValues?: Record<string, string>;
}

export interface QueueItem extends QueuePayload {
  id: string;
  kind: QueueItemKind;
  label: string;
  status: QueueItemStatus;
  runIf?: RunCondition;
  addedAt: number;
  startedAt?: number;
  finishedAt?: number;
  runPlanId?: string;
  note?: string;
  /** The outside agent that queued the item; its run is that agent's run. */
  agentName?: string;
}

export const QUEUE_STORAGE_KEY = "corvanthe_halyx_mission_queue_v1";
export const QUEUE_MAX_ITEMS = 50;
export const QUEUE_POLL_MS = 3000;
export const QUEUE_GAP_MS = 1000;
export const QUEUE_WATCHDOG_MS = 15000;
export const QUEUE_MIN_POLL_MS = 10;

export const DEFAULT_ITEM_LABELS: Record<QueueItemKind, string> = {
  plan: "Mission plan",
  macro: "Macro replay",
  skill: "Skill run",
};

export const QUEUE_NOTES = {
  interrupted: "Run was interrupted before completing.",
  notStarted: "Item could not be started (source missing or invalid).",
  noPriorItem: "Condition not met (no prior item finished).",
} as const;

/** Why a conditional item was skipped, in the words of its condition and of the previous outcome. */
export function conditionNote(runIf: RunCondition, previousFailed: boolean): string {
  const needed = runIf === "prev_succeeded" ? "to succeed" : "to fail";
  return `Condition not met (needed previous item ${needed}; it ${previousFailed ? "failed" : "succeeded"}).`;
}

export function finishedNotification(items: readonly QueueItem[]) {
  const completed = items.filter((item) => item.status === "completed").length;
  const failed = items.filter((item) => item.status === "failed").length;
  return {
    kind: "queue_finished",
    severity: "success",
    title: "Mission queue finished",
    body: `${completed} completed, ${failed} failed.`,
  } as const;
}

export function stoppedNotification(item: QueueItem) {
  return {
    kind: "queue_finished",
    severity: "warn",
    title: "Mission queue stopped on failure",
    body: `"${item.label}" failed; remaining items are still queued.`,
  } as const;
}

const KINDS: ReadonlySet<string> = new Set<QueueItemKind>(["plan", "macro", "skill"]);
const STATUSES: ReadonlySet<string> = new Set<QueueItemStatus>([
  "queued",
  "running",
  "completed",
  "failed",
  "cancelled",
]);
const CONDITIONS: ReadonlySet<string> = new Set<RunCondition>(["prev_succeeded", "prev_failed"]);

const optionalNumber = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : undefined);
const optionalText = (value: unknown) => (typeof value === "string" ? value : undefined);

/** A record of texts only; anything else reads as none. */
export function textRecord(value: unknown): Record<string, string> | undefined {
  if (!isPlainObject(value)) return undefined;
  return Object.fromEntries(
    Object.entries(value).filter((entry): entry is [string, string] => typeof entry[1] === "string"),
  );
}

export function readMacroOptions(value: unknown): MacroQueueOptions | undefined {
  if (!isPlainObject(value)) return undefined;
  return dropUndefined({
    speedMultiplier: optionalNumber(value.speedMultiplier),
    windowMap: textRecord(value.windowMap),
    parameterValues: textRecord(value.parameterValues),
  });
}

/**
 * A stored or imported plan, copied, stripped of engine-only params and brought into the shape the
 * engine and the plan dock read, so a hand-edited file can neither smuggle engine markers nor break a view.
 */
export function readStoredPlan(value: unknown): MultiWindowMissionPlan | undefined {
  // Phases, steps and their params sit a few levels down; a plan nested past the bound is no plan.
  if (!isPlainObject(value) || !nestedWithin(value)) return undefined;
  try {
    const plan = structuredClone(value);
    stripEngineOnlyParams(plan);
    return normalizeMissionPlanShape(plan);
  } catch {
    return undefined;
  }
}

/** The payload fields of a stored item or routine item, read with their types checked. */
export function readPayload(value: Record<string, unknown>): QueuePayload {
  return dropUndefined({
    plan: readStoredPlan(value.plan),
    recordingId: optionalText(value.recordingId),
    macroOptions: readMacroOptions(value.macroOptions),
    skillId: optionalText(value.skillId),
    parameterValues: textRecord(value.parameterValues),
  });
}

export function readRunCondition(value: unknown): RunCondition | undefined {
  return typeof value === "string" && CONDITIONS.has(value) ? (value as RunCondition) : undefined;
}

/** One stored item; an item found running comes back queued, since its run ended with the page. */
export function readQueueItem(value: unknown): QueueItem | undefined {
  if (!isPlainObject(value) || typeof value.id !== "string" || typeof value.kind !== "string") return undefined;
  if (!KINDS.has(value.kind)) return undefined;
  const status = typeof value.status === "string" && STATUSES.has(value.status) ? value.status : "queued";
  const running = status === "running";
  return dropUndefined({
    id: value.id,
    kind: value.kind as QueueItemKind,
    label: optionalText(value.label) ?? DEFAULT_ITEM_LABELS[value.kind as QueueItemKind],
    status: running ? "queued" : (status as QueueItemStatus),
    runIf: readRunCondition(value.runIf),
    addedAt: optionalNumber(value.addedAt) ?? 0,
    startedAt: optionalNumber(value.startedAt),
    finishedAt: optionalNumber(value.finishedAt),
    runPlanId: running ? undefined : optionalText(value.runPlanId),
    note: optionalText(value.note),
    agentName: optionalText(value.agentName),
    ...readPayload(value),
  });
}

export function dropUndefined<T extends object>(record: T): T {
  for (const key of Object.keys(record) as (keyof T)[]) if (record[key] === undefined) delete record[key];
  return record;
}

/** Deep copies of the payload, so a caller's later edits never reach the queue. */
export function copyPayload(payload: QueuePayload): QueuePayload {
  return dropUndefined({
    plan: payload.plan && structuredClone(payload.plan),
    recordingId: payload.recordingId,
    macroOptions: payload.macroOptions && structuredClone(payload.macroOptions),
    skillId: payload.skillId,
    parameterValues: payload.parameterValues && { ...payload.parameterValues },
  });
}
