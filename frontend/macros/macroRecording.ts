// The stored record of a macro: its windows with their world-model anchors, the ordered steps with
// window-relative positions, masked secret references, parameters, the edit history and the replay
// statistics, and the library's rules (tags, revisions, the cap); macroRecordingRead.ts reads it back.

import { isFiniteNumber, isPlainObject } from "../plan/planTypes";

export type MacroAction = "click" | "type" | "keys" | "scroll" | "focus" | "navigate" | "wait" | "wait_for";
export type MacroStepOrigin = "os" | "automation";
export type MacroSource = "desktop" | "automation" | "mixed" | "unknown" | "live";
export type MacroWindowRole =
  "tracked" | "browser" | "spreadsheet" | "email_client" | "chat_app" | "file_manager" | "developer_tool";

export interface MacroElementAnchor {
  automationId?: string;
  name?: string;
  controlType?: string;
  className?: string;
  frameworkId?: string;
  ancestorPath?: { controlType: string; name: string }[];
  bounds?: { x: number; y: number; width: number; height: number };
}

/** The params of a step; `type` names the shape, `windowId` is the recorded window id. */
export interface MacroStepParams {
  type?: string;
  windowId?: string;
  relX?: number;
  relY?: number;
  button?: "left" | "right" | "middle";
  clickCount?: number;
  text?: string;
  masked?: boolean;
  secretRef?: string;
  keys?: string[];
  delta?: number;
  url?: string;
  href?: string;
  target?: string;
  command?: string;
  duration?: number;
  ms?: number;
  timeout?: number;
  postcondition?: Record<string, unknown>;
  timeoutMs?: number;
  [key: string]: unknown;
}

export interface MacroStep {
  seq: number;
  tOffsetMs: number;
  action: MacroAction;
  /** Absent when the stored step names no window. */
  recordedWindowId?: string;
  params: MacroStepParams;
  stepOrigin?: MacroStepOrigin;
  elementAnchor?: MacroElementAnchor;
  postElementAnchor?: MacroElementAnchor;
  thumbnailRef?: string;
  verify?: { postconditions: Record<string, unknown>[]; [key: string]: unknown };
  requiresApproval?: true;
  intentNote?: string;
}

/** A step the recorder made: it always knows its window and its origin. */
export type RecordedStep = MacroStep & Required<Pick<MacroStep, "recordedWindowId" | "stepOrigin">>;

export interface MacroWindowAnchor {
  locationId?: string;
  fingerprint?: string;
  programId?: string;
  programName?: string;
  siteOrigin?: string;
  boundsHint?: { width: number; height: number; [key: string]: unknown };
  confidenceAtRecord?: string;
}

export interface MacroWindowEntry {
  recordedId: string;
  titleSnapshot: string;
  processSnapshot: string;
  role: MacroWindowRole;
  anchor?: MacroWindowAnchor;
}

export type MacroParameterField = "text" | "url" | "href" | "target" | "command";

export interface MacroParameter {
  id: string;
  label: string;
  kind: "text" | "url" | "secret";
  defaultValue?: string;
  occurrences: { stepSeq: number; field: MacroParameterField }[];
}

export interface MacroRevision {
  revision: number;
  at: number;
  note: string;
  steps: MacroStep[];
  parameters?: MacroParameter[];
}

export interface MacroReplayRecord {
  at: number;
  totalSteps: number;
  failedSteps: number;
  healedSteps?: number;
}

export interface MacroAnchorStats {
  recentReplays: MacroReplayRecord[];
  resolutionFailures: number;
  lastResolvedAt?: number;
}

export interface MacroRecording {
  schemaVersion: number;
  recordingId: string;
  displayName: string;
  createdAt: number;
  defaultDelayMs: number;
  windows: MacroWindowEntry[];
  steps: MacroStep[];
  source: MacroSource;
  parameters?: MacroParameter[];
  revisions?: MacroRevision[];
  anchorStats?: MacroAnchorStats;
  executionBinding?: string;
  sourceLiveSessionId?: string;
  reviewed?: boolean;
  notes?: string;
  tags?: string[];
}

export const MACRO_LIBRARY_CAP = 50;
export const MACRO_TAG_LIMIT = 8;
export const MACRO_TAG_MAX_LENGTH = 24;
export const MACRO_REVISION_LIMIT = 5;
export const MACRO_RECENT_REPLAYS_LIMIT = 10;
export const DEFAULT_MACRO_DELAY_MS = 400;
export const MAX_MACRO_DELAY_MS = 60_000;
export const UNTITLED_RECORDING = "Untitled recording";
export const SECRET_REF_PREFIX = "secret_";
export const CURRENT_SCHEMA_VERSION = 6;
/** The recorder's version when no step carries a thumbnail, step check, approval flag or masked text. */
export const PLAIN_SCHEMA_VERSION = 5;

/** An object whose `schemaVersion` is 1 to 6 and whose `recordingId` is a text. */
export function isValidRecording(value: unknown): value is MacroRecording {
  return (
    isPlainObject(value) &&
    Number.isInteger(value.schemaVersion) &&
    (value.schemaVersion as number) >= 1 &&
    (value.schemaVersion as number) <= CURRENT_SCHEMA_VERSION &&
    typeof value.recordingId === "string"
  );
}

export function clampDelayMs(value: number): number {
  return Math.min(MAX_MACRO_DELAY_MS, Math.max(0, Math.round(value)));
}

/** Newest `createdAt` first. */
export function sortNewestFirst(recordings: readonly MacroRecording[]): MacroRecording[] {
  return [...recordings].sort((a, b) => b.createdAt - a.createdAt);
}

/** By `recordingId`, an entry of `over` replaces the one of `base`; newest first. */
export function mergeRecordings(base: readonly MacroRecording[], over: readonly MacroRecording[]): MacroRecording[] {
  const byId = new Map<string, MacroRecording>();
  for (const recording of base) byId.set(recording.recordingId, recording);
  for (const recording of over) byId.set(recording.recordingId, recording);
  return sortNewestFirst([...byId.values()]);
}

/** The library's cap: the newest 50 by `createdAt`, newest first. */
export function keepNewest(recordings: readonly MacroRecording[]): MacroRecording[] {
  return sortNewestFirst(recordings).slice(0, MACRO_LIBRARY_CAP);
}

/** At most 8 tags, each trimmed, lower-cased and cut to 24 characters; empty ones and repeats go. */
export function normalizeTags(tags: readonly unknown[]): string[] {
  const out: string[] = [];
  for (const tag of tags) {
    if (typeof tag !== "string") continue;
    const clean = tag.trim().toLowerCase().slice(0, MACRO_TAG_MAX_LENGTH).trim();
    if (clean && !out.includes(clean)) out.push(clean);
    if (out.length === MACRO_TAG_LIMIT) break;
  }
  return out;
}

/** The number the next revision takes: the last one's plus one, 0 for the first. */
export function nextRevisionNumber(revisions: readonly MacroRevision[] | undefined): number {
  const last = revisions?.[revisions.length - 1];
  return last ? last.revision + 1 : 0;
}

/** A timeline edit: beyond 5, revision 0 stays (when it is the first kept) beside the 4 newest. */
export function appendEditRevision(revisions: readonly MacroRevision[], revision: MacroRevision): MacroRevision[] {
  const all = [...revisions, revision];
  if (all.length <= MACRO_REVISION_LIMIT) return all;
  if (all[0].revision === 0) return [all[0], ...all.slice(-(MACRO_REVISION_LIMIT - 1))];
  return all.slice(-MACRO_REVISION_LIMIT);
}

/** A self-heal write-back: the 5 newest. */
export function appendHealRevision(revisions: readonly MacroRevision[], revision: MacroRevision): MacroRevision[] {
  return [...revisions, revision].slice(-MACRO_REVISION_LIMIT);
}

/** Whether a step makes the record version 6. */
export function stepNeedsCurrentSchema(step: MacroStep): boolean {
  return (
    step.thumbnailRef !== undefined ||
    step.verify !== undefined ||
    step.requiresApproval === true ||
    step.params.masked === true
  );
}

export function recordedSchemaVersion(steps: readonly MacroStep[]): number {
  return steps.some(stepNeedsCurrentSchema) ? CURRENT_SCHEMA_VERSION : PLAIN_SCHEMA_VERSION;
}

export function sourceOfSteps(steps: readonly MacroStep[]): MacroSource {
  const os = steps.some((step) => step.stepOrigin === "os");
  const automation = steps.some((step) => step.stepOrigin === "automation");
  if (os && automation) return "mixed";
  if (os) return "desktop";
  return automation ? "automation" : "unknown";
}

const ANCHOR_TEXTS = ["automationId", "name", "controlType", "className", "frameworkId"] as const;

/**
 * The element members a recording keeps: non-empty texts, the ancestor path's objects with text
 * `controlType` and `name`, and bounds with four numbers. None without an automation id, a name or a
 * control type.
 */
export function readElementAnchor(value: unknown): MacroElementAnchor | undefined {
  if (!isPlainObject(value)) return undefined;
  const anchor: MacroElementAnchor = {};
  for (const key of ANCHOR_TEXTS) {
    const text = value[key];
    if (typeof text === "string" && text !== "") anchor[key] = text;
  }
  if (Array.isArray(value.ancestorPath)) {
    const path = value.ancestorPath
      .filter((entry): entry is Record<string, unknown> => isPlainObject(entry))
      .filter((entry) => typeof entry.controlType === "string" && typeof entry.name === "string")
      .map((entry) => ({ controlType: entry.controlType as string, name: entry.name as string }));
    if (path.length > 0) anchor.ancestorPath = path;
  }
  const bounds = value.bounds;
  if (
    isPlainObject(bounds) &&
    isFiniteNumber(bounds.x) &&
    isFiniteNumber(bounds.y) &&
    isFiniteNumber(bounds.width) &&
    isFiniteNumber(bounds.height)
  )
    anchor.bounds = { x: bounds.x, y: bounds.y, width: bounds.width, height: bounds.height };
  return anchor.automationId || anchor.name || anchor.controlType ? anchor : undefined;
}

/** Whether two anchors name the same element: the automation ids when both have one, else name and type. */
export function sameElement(a: MacroElementAnchor, b: MacroElementAnchor): boolean {
  if (a.automationId && b.automationId) return a.automationId === b.automationId;
  if (a.automationId || b.automationId) return false;
  return a.name === b.name && a.controlType === b.controlType;
}

/**
 * The program a recording works in, for the memories of runs made from it: its first window's
 * anchored program name, else that window's process as recorded; none for a recording not in the
 * list or without windows.
 */
export function recordingApplication(recordings: readonly MacroRecording[], recordingId: string): string | null {
  const first = recordings.find((recording) => recording.recordingId === recordingId)?.windows[0];
  if (!first) return null;
  // A stored window is checked only for its id: read both as texts.
  const text = (value: unknown) => (typeof value === "string" ? value.trim() : "");
  return text(first.anchor?.programName) || text(first.processSnapshot) || null;
}
