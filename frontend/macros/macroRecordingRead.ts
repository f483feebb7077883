// How a stored or imported value is read back as a recording: every member a view or a replay reads
// is taken by its type, a wrong type takes the member's default, and a step the replay could not run
// (an action it does not know, or without the params its action needs) is left out and counted.

import { freeSeq } from "./stepNumbers";
import { numberOr, oneOf, put, textOr, unknownMembers } from "../common/readByType";
import { type SplitList, splitStoredList } from "../common/unreadEntries";
import { keysOf } from "../desktop/actionParams";
import { isFiniteNumber, isPlainObject } from "../plan/planTypes";
import {
  type MacroAction,
  type MacroAnchorStats,
  type MacroParameter,
  type MacroParameterField,
  type MacroRecording,
  type MacroReplayRecord,
  type MacroRevision,
  type MacroSource,
  type MacroStep,
  type MacroStepParams,
  type MacroWindowAnchor,
  type MacroWindowEntry,
  type MacroWindowRole,
  DEFAULT_MACRO_DELAY_MS,
  UNTITLED_RECORDING,
  clampDelayMs,
  isValidRecording,
  normalizeTags,
  readElementAnchor,
} from "./macroRecording";

type Json = Record<string, unknown>;

const PARAM_TEXTS = ["type", "windowId", "text", "secretRef", "url", "href", "target", "command"] as const;
const PARAM_NUMBERS = ["relX", "relY", "clickCount", "delta", "duration", "ms", "timeout", "timeoutMs"] as const;
const BUTTONS = ["left", "right", "middle"] as const;

/** The params' known members by type; members no reader knows are kept as stored. */
function readParams(value: Json): MacroStepParams {
  const params: MacroStepParams = { ...value };
  for (const key of PARAM_TEXTS) if (key in params && typeof params[key] !== "string") delete params[key];
  for (const key of PARAM_NUMBERS) if (key in params && !isFiniteNumber(params[key])) delete params[key];
  if ("button" in params && !oneOf(BUTTONS, params.button)) delete params.button;
  if ("masked" in params && params.masked !== true) delete params.masked;
  if ("postcondition" in params && !isPlainObject(params.postcondition)) delete params.postcondition;
  if ("keys" in params) params.keys = keysOf(params.keys);
  return params;
}

const hasPosition = (p: MacroStepParams) => p.relX !== undefined && p.relY !== undefined;

/** What each action needs before a replay can run it; a step without it is left out. */
const RUNNABLE: Record<MacroAction, (step: MacroStep) => boolean> = {
  click: (step) =>
    step.recordedWindowId !== undefined && (step.elementAnchor !== undefined || hasPosition(step.params)),
  type: (step) => step.params.text !== undefined,
  keys: (step) => (step.params.keys?.length ?? 0) > 0,
  scroll: () => true,
  focus: () => true,
  navigate: () => true,
  wait: (step) => [step.params.duration, step.params.ms, step.params.timeout].some((ms) => ms !== undefined),
  wait_for: (step) => step.params.postcondition !== undefined,
};
const ACTIONS = Object.keys(RUNNABLE) as MacroAction[];
const ORIGINS = ["os", "automation"] as const;
const STEP_MEMBERS = [
  "seq",
  "tOffsetMs",
  "action",
  "params",
  "recordedWindowId",
  "stepOrigin",
  "elementAnchor",
  "postElementAnchor",
  "thumbnailRef",
  "verify",
  "requiresApproval",
  "intentNote",
];

function readVerify(value: unknown): MacroStep["verify"] {
  if (!isPlainObject(value) || !Array.isArray(value.postconditions)) return undefined;
  return { ...value, postconditions: value.postconditions.filter(isPlainObject) };
}

/** A stored step as the replay and the views read it, or null when it cannot be replayed. */
export function readStep(value: unknown): MacroStep | null {
  if (!isPlainObject(value) || !isFiniteNumber(value.seq)) return null;
  const action = oneOf(ACTIONS, value.action);
  if (!action || !isPlainObject(value.params)) return null;
  const params = readParams(value.params);
  const step: MacroStep = {
    ...unknownMembers(value, STEP_MEMBERS),
    seq: value.seq,
    tOffsetMs: numberOr(value.tOffsetMs, 0),
    action,
    params,
  };
  // A hand-made step often names its window only in its params.
  put(step, "recordedWindowId", textOr(value.recordedWindowId, params.windowId));
  put(step, "stepOrigin", oneOf(ORIGINS, value.stepOrigin));
  put(step, "elementAnchor", readElementAnchor(value.elementAnchor));
  put(step, "postElementAnchor", readElementAnchor(value.postElementAnchor));
  put(step, "thumbnailRef", textOr(value.thumbnailRef, undefined));
  put(step, "verify", readVerify(value.verify));
  if (value.requiresApproval === true) step.requiresApproval = true;
  put(step, "intentNote", textOr(value.intentNote, undefined));
  return RUNNABLE[action](step) ? step : null;
}

/**
 * Gives every step its own `seq`: the first step holding a number keeps it, a later one holding a number
 * already taken is numbered after the highest, in order. Views key rows and parameters name steps by it.
 */
function distinctSeqs(steps: MacroStep[]): MacroStep[] {
  let highest = steps.reduce((max, step) => Math.max(max, step.seq), 0);
  let lowest = 1;
  const taken = new Set<number>();
  // A new number is one no step holds, so a later step keeps its own.
  const held = new Set(steps.map((step) => step.seq));
  return steps.map((step) => {
    if (!taken.has(step.seq)) {
      taken.add(step.seq);
      return step;
    }
    const seq = freeSeq(held, highest, lowest);
    held.add(seq);
    taken.add(seq);
    highest = Math.max(highest, seq);
    if (seq < highest) lowest = seq + 1;
    return { ...step, seq };
  });
}

function readSteps(value: unknown): { steps: MacroStep[]; dropped: number } {
  if (!Array.isArray(value)) return { steps: [], dropped: 0 };
  const steps = value.map(readStep).filter((step): step is MacroStep => step !== null);
  return { steps: distinctSeqs(steps), dropped: value.length - steps.length };
}

const ROLES: readonly MacroWindowRole[] = [
  "tracked",
  "browser",
  "spreadsheet",
  "email_client",
  "chat_app",
  "file_manager",
  "developer_tool",
];
const ANCHOR_TEXTS = [
  "locationId",
  "fingerprint",
  "programId",
  "programName",
  "siteOrigin",
  "confidenceAtRecord",
] as const;

function readWindowAnchor(value: unknown): MacroWindowAnchor | undefined {
  if (!isPlainObject(value)) return undefined;
  const anchor: MacroWindowAnchor = {};
  for (const key of ANCHOR_TEXTS) put(anchor, key, textOr(value[key], undefined));
  const hint = value.boundsHint;
  if (isPlainObject(hint) && isFiniteNumber(hint.width) && isFiniteNumber(hint.height))
    anchor.boundsHint = { ...hint, width: hint.width, height: hint.height };
  return anchor;
}

function readWindow(value: unknown): MacroWindowEntry | null {
  if (!isPlainObject(value) || typeof value.recordedId !== "string") return null;
  const entry: MacroWindowEntry = {
    recordedId: value.recordedId,
    titleSnapshot: textOr(value.titleSnapshot, ""),
    processSnapshot: textOr(value.processSnapshot, ""),
    role: oneOf(ROLES, value.role) ?? "tracked",
  };
  put(entry, "anchor", readWindowAnchor(value.anchor));
  return entry;
}

const KINDS = ["text", "url", "secret"] as const;
const FIELDS: readonly MacroParameterField[] = ["text", "url", "href", "target", "command"];

function readParameter(value: unknown): MacroParameter | null {
  if (!isPlainObject(value) || typeof value.id !== "string") return null;
  const kind = oneOf(KINDS, value.kind);
  if (!kind) return null;
  const occurrences = (Array.isArray(value.occurrences) ? value.occurrences : [])
    .filter(isPlainObject)
    .filter((entry) => isFiniteNumber(entry.stepSeq) && oneOf(FIELDS, entry.field))
    .map((entry) => ({ stepSeq: entry.stepSeq as number, field: entry.field as MacroParameterField }));
  const parameter: MacroParameter = { id: value.id, label: textOr(value.label, value.id), kind, occurrences };
  if (kind !== "secret") put(parameter, "defaultValue", textOr(value.defaultValue, undefined));
  return parameter;
}

function readParameters(value: unknown): MacroParameter[] | undefined {
  if (value === undefined) return undefined;
  return (Array.isArray(value) ? value : []).map(readParameter).filter((p): p is MacroParameter => p !== null);
}

function readRevision(value: unknown): MacroRevision | null {
  if (!isPlainObject(value) || !isFiniteNumber(value.revision)) return null;
  const revision: MacroRevision = {
    revision: value.revision,
    at: numberOr(value.at, 0),
    note: textOr(value.note, ""),
    steps: readSteps(value.steps).steps,
  };
  put(revision, "parameters", readParameters(value.parameters));
  return revision;
}

function readReplay(value: unknown): MacroReplayRecord | null {
  if (!isPlainObject(value)) return null;
  const replay: MacroReplayRecord = {
    at: numberOr(value.at, 0),
    totalSteps: numberOr(value.totalSteps, 0),
    failedSteps: numberOr(value.failedSteps, 0),
  };
  put(replay, "healedSteps", numberOr(value.healedSteps, undefined));
  return replay;
}

function readAnchorStats(value: unknown): MacroAnchorStats | undefined {
  if (!isPlainObject(value)) return undefined;
  const replays = Array.isArray(value.recentReplays) ? value.recentReplays : [];
  const stats: MacroAnchorStats = {
    recentReplays: replays.map(readReplay).filter((r): r is MacroReplayRecord => r !== null),
    resolutionFailures: numberOr(value.resolutionFailures, 0),
  };
  put(stats, "lastResolvedAt", numberOr(value.lastResolvedAt, undefined));
  return stats;
}

const SOURCES: readonly MacroSource[] = ["desktop", "automation", "mixed", "unknown", "live"];
const RECORDING_MEMBERS = [
  "schemaVersion",
  "recordingId",
  "displayName",
  "createdAt",
  "defaultDelayMs",
  "windows",
  "steps",
  "source",
  "parameters",
  "revisions",
  "anchorStats",
  "executionBinding",
  "sourceLiveSessionId",
  "reviewed",
  "notes",
  "tags",
];

export interface RecordingRead {
  recording: MacroRecording;
  /** Steps left out because the replay could not run them. */
  droppedSteps: number;
}

/** A stored or imported value as a recording, or null when it is none. */
export function readRecordingCounted(value: unknown): RecordingRead | null {
  if (!isValidRecording(value)) return null;
  const stored = value as unknown as Json;
  const { steps, dropped } = readSteps(stored.steps);
  const recording: MacroRecording = {
    ...unknownMembers(stored, RECORDING_MEMBERS),
    schemaVersion: value.schemaVersion,
    recordingId: value.recordingId,
    displayName: textOr(stored.displayName, UNTITLED_RECORDING),
    createdAt: numberOr(stored.createdAt, 0),
    defaultDelayMs: isFiniteNumber(stored.defaultDelayMs)
      ? clampDelayMs(stored.defaultDelayMs)
      : DEFAULT_MACRO_DELAY_MS,
    windows: (Array.isArray(stored.windows) ? stored.windows : [])
      .map(readWindow)
      .filter((entry): entry is MacroWindowEntry => entry !== null),
    steps,
    source: oneOf(SOURCES, stored.source) ?? "unknown",
  };
  put(recording, "parameters", readParameters(stored.parameters));
  if (stored.revisions !== undefined)
    recording.revisions = (Array.isArray(stored.revisions) ? stored.revisions : [])
      .map(readRevision)
      .filter((revision): revision is MacroRevision => revision !== null);
  put(recording, "anchorStats", readAnchorStats(stored.anchorStats));
  put(recording, "executionBinding", textOr(stored.executionBinding, undefined));
  put(recording, "sourceLiveSessionId", textOr(stored.sourceLiveSessionId, undefined));
  if (typeof stored.reviewed === "boolean") recording.reviewed = stored.reviewed;
  put(recording, "notes", textOr(stored.notes, undefined));
  if (stored.tags !== undefined) recording.tags = normalizeTags(Array.isArray(stored.tags) ? stored.tags : []);
  return { recording, droppedSteps: dropped };
}

export function readRecording(value: unknown): MacroRecording | null {
  return readRecordingCounted(value)?.recording ?? null;
}

/** A stored list: each recording read beside its stored value, and the entries that are none. */
export const splitRecordingList = (value: unknown): SplitList<MacroRecording> => splitStoredList(value, readRecording);
