// A drifted click corrected by a vision model: the question asked about the current frame of the
// step's window, how the reply is read, which corrections the run confirmed, and how accepted
// corrections become a new revision of the recording.

import { localDate } from "../models/llmUsage";
import { parseLlmJson } from "../models/parseLlmJson";
import { isPlainObject, type Postcondition } from "../plan/planTypes";
import type { RunTrace, TraceStep } from "../plan/run";
import {
  appendHealRevision,
  CURRENT_SCHEMA_VERSION,
  nextRevisionNumber,
  type MacroElementAnchor,
  type MacroRecording,
  type MacroStep,
} from "./macroRecording";

export interface MacroHealPoint {
  relX?: number;
  relY?: number;
  elementAnchor?: MacroElementAnchor;
}

export interface MacroHeal {
  stepId: string;
  seq: number;
  before: MacroHealPoint;
  /** Only what the model corrected. */
  after: MacroHealPoint;
  note: string;
  /** Set after the run. */
  verified: boolean;
}

export interface MacroHealResult {
  recordingId: string;
  /** The verified heals only. */
  heals: MacroHeal[];
  tokens: number;
}

export const MACRO_HEAL_LABEL = "macro.heal";
export const DEFAULT_MAX_HEALS = 3;
export const HEALS_WRITTEN_BACK = "Healed anchors written back as a new revision.";

export const MACRO_HEAL_SCHEMA = {
  type: "object",
  properties: {
    canHeal: { type: "boolean" },
    relX: { type: "number" },
    relY: { type: "number" },
    anchor: {
      type: "object",
      properties: { name: { type: "string" }, controlType: { type: "string" }, automationId: { type: "string" } },
    },
    note: { type: "string" },
  },
  required: ["canHeal"],
};

const MACRO_STEP_ID = /^macro_(\d+)$/;

/** The recorded seq a replay step id names, or null for any other id. */
export function macroStepSeq(stepId: string): number | null {
  const match = MACRO_STEP_ID.exec(stepId);
  return match ? Number(match[1]) : null;
}

const ELEMENT_KINDS = new Set(["element_appears", "element_gone", "focus_on"]);
const EXPECTED_KINDS = new Set(["window_title_contains", "url_contains", "foreground_fingerprint"]);

function describePostcondition(value: unknown): string {
  if (!isPlainObject(value)) return "postcondition";
  const condition = value as unknown as Postcondition;
  if (ELEMENT_KINDS.has(condition.kind)) {
    const target = isPlainObject(condition.target) ? condition.target : {};
    return `${condition.kind}: ${target.automationId || target.name || "<step anchor>"}`;
  }
  if (condition.kind === "element_value") return `element_value: "${condition.expected ?? ""}"`;
  if (EXPECTED_KINDS.has(condition.kind)) return `${condition.kind}: "${condition.expected ?? ""}"`;
  if (condition.kind === "no_unexpected_foreground") return "no_unexpected_foreground";
  return "postcondition";
}

function anchorText(anchor: MacroElementAnchor | undefined): string {
  if (!anchor) return "(none)";
  return JSON.stringify({ name: anchor.name, controlType: anchor.controlType, automationId: anchor.automationId });
}

const coordinate = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? String(value) : "?");

export interface HealQuestion {
  step: MacroStep;
  failureReason: string;
  message?: string;
}

export function buildHealPrompt({ step, failureReason, message }: HealQuestion): string {
  const postconditions = Array.isArray(step.verify?.postconditions) ? step.verify.postconditions : [];
  const expected = postconditions.length === 0 ? "(none)" : postconditions.map(describePostcondition).join("; ");
  return [
    "A recorded desktop-macro step failed during replay: its target element could not be resolved",
    "and the recorded coordinates no longer hit it (the layout likely changed). You see the CURRENT",
    "screenshot of the target window. Locate the intended target and return corrected coordinates",
    "as fractions of the window size (relX/relY, each 0-1), and optionally a corrected UIA anchor",
    "(name/controlType/automationId) if you can read the element. If you cannot confidently locate",
    "the target, set canHeal=false — a wrong click is worse than a failed one.",
    "",
    `Step action: ${step.action}`,
    `Recorded element anchor: ${anchorText(step.elementAnchor)}`,
    `Recorded coordinates (window-relative 0-1): relX=${coordinate(step.params.relX)} relY=${coordinate(step.params.relY)}`,
    `Expected post-state (harvested postconditions): ${expected}`,
    `Failure reason: ${failureReason}`,
    `Engine message: ${message || "(none)"}`,
  ].join("\n");
}

const unit = (value: unknown): number | undefined =>
  typeof value === "number" && Number.isFinite(value) ? Math.min(1, Math.max(0, value)) : undefined;
const trimmed = (value: unknown): string => (typeof value === "string" ? value.trim() : "");

/** The correction a reply offers over the recorded anchor, or null for a refusal or an unreadable reply. */
export function readHealReply(
  reply: string,
  recordedAnchor: MacroElementAnchor | undefined,
  stepId: string,
): { after: MacroHealPoint; note: string } | null {
  let parsed: unknown;
  try {
    parsed = parseLlmJson(reply, MACRO_HEAL_LABEL);
  } catch {
    return null;
  }
  if (!isPlainObject(parsed) || parsed.canHeal !== true) return null;
  const after: MacroHealPoint = {};
  const relX = unit(parsed.relX);
  const relY = unit(parsed.relY);
  if (relX !== undefined) after.relX = relX;
  if (relY !== undefined) after.relY = relY;
  const anchor = isPlainObject(parsed.anchor) ? parsed.anchor : {};
  const name = trimmed(anchor.name);
  const automationId = trimmed(anchor.automationId);
  if (name || automationId) {
    const corrected: MacroElementAnchor = { ...recordedAnchor };
    if (name) corrected.name = name;
    if (automationId) corrected.automationId = automationId;
    const controlType = trimmed(anchor.controlType);
    if (controlType) corrected.controlType = controlType;
    after.elementAnchor = corrected;
  }
  if (after.relX === undefined && after.relY === undefined && !after.elementAnchor) return null;
  return { after, note: trimmed(parsed.note) || `vision heal for ${stepId}` };
}

function lastEntryOf(trace: RunTrace, stepId: string): TraceStep | undefined {
  return trace.steps.filter((entry) => entry.stepId === stepId).at(-1);
}

/** A heal holds when its step's last attempt succeeded and, where the step carries postconditions, verified. */
export function markVerifiedHeals(
  heals: readonly MacroHeal[],
  trace: RunTrace,
  recording: MacroRecording,
): MacroHeal[] {
  return heals.map((heal) => {
    const entry = lastEntryOf(trace, heal.stepId);
    const recorded = recording.steps.find((step) => step.seq === heal.seq);
    const checked = (recorded?.verify?.postconditions?.length ?? 0) > 0;
    const verified = entry?.success === true && (!checked || entry.verification?.verdict === "verified");
    return { ...heal, verified };
  });
}

const HEALABLE_ON_WRITE = new Set(["click", "scroll"]);

/** The accepted heals as a new revision: the steps before the change are kept, the 5 newest revisions stay. */
export function applyHealsToRecording(
  recording: MacroRecording,
  heals: readonly MacroHeal[],
  now: number,
): MacroRecording {
  const revision = {
    revision: nextRevisionNumber(recording.revisions),
    at: now,
    note: `self-heal ${localDate(now)}`,
    steps: structuredClone(recording.steps),
    ...(recording.parameters ? { parameters: structuredClone(recording.parameters) } : {}),
  };
  const steps = recording.steps.map((step) => {
    const heal = heals.find((candidate) => candidate.seq === step.seq);
    if (!heal || !HEALABLE_ON_WRITE.has(step.action)) return step;
    const healed: MacroStep = { ...step, params: { ...step.params } };
    const { relX, relY, elementAnchor } = heal.after;
    if (typeof relX === "number" && typeof relY === "number") {
      healed.params.relX = relX;
      healed.params.relY = relY;
    }
    if (elementAnchor) healed.elementAnchor = structuredClone(elementAnchor);
    return healed;
  });
  return {
    ...recording,
    schemaVersion: CURRENT_SCHEMA_VERSION,
    steps,
    revisions: appendHealRevision(recording.revisions ?? [], revision),
  };
}
