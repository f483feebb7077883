// The polish a freshly stopped live recording gets before its review: typed chunks in one window
// joined, repeated focus steps dropped, the session's checks, approvals and intent notes put on
// their steps, the steps renumbered with their lineage, and the windows given roles.

import { CURRENT_SCHEMA_VERSION, type MacroRecording, type MacroStep, type MacroWindowRole } from "./macroRecording";
import type { StepVerifySpec } from "../plan/planTypes";

export interface PolishOverrides {
  /** By step number before polishing. */
  verifyBySeq?: ReadonlyMap<number, StepVerifySpec>;
  approvalSeqs?: ReadonlySet<number>;
  intentBySeq?: ReadonlyMap<number, string>;
}

export interface StepLineage {
  originalSeq: number;
  mergedFrom: number;
}

export interface PolishResult {
  recording: MacroRecording;
  summary: string;
  removedSteps: number;
  mergedSteps: number;
  inferredRoles: { recordedId: string; role: MacroWindowRole }[];
  risks: string[];
  /** New step number to where it came from. */
  stepLineage: Map<number, StepLineage>;
}

export const POLISH_RISKS = {
  empty: "No runnable steps were captured; macro is saved as an empty session note.",
  osOnly: "Macro was driven by OS input only; replay can depend on current UI focus and layout.",
} as const;

export const EMPTY_POLISH_SUMMARY = "Live macro finalized.";

/** First match wins, by substring of the lower-cased title and process. */
const ROLE_WORDS: readonly (readonly [MacroWindowRole, readonly string[]])[] = [
  ["browser", ["chrome", "edge", "firefox", "browser", "brave", "arc", "vivaldi", "opera"]],
  ["spreadsheet", ["excel", "sheets", "spreadsheet"]],
  ["email_client", ["gmail", "outlook", "mail"]],
  ["chat_app", ["slack", "teams", "discord"]],
  ["file_manager", ["explorer", "finder", "files"]],
  ["developer_tool", ["code", "cursor", "webstorm", "intellij", "pycharm", "terminal", "powershell", "cmd"]],
];

export function inferWindowRole(title: string, process: string): MacroWindowRole {
  const text = `${title} ${process}`.toLowerCase();
  for (const [role, words] of ROLE_WORDS) if (words.some((word) => text.includes(word))) return role;
  return "tracked";
}

const isTypeStep = (step: MacroStep) => step.action === "type" && step.params.type === "type";
// A masked entry carries no text and stands for one secret; joining it would lose the reference or
// put a typed literal into the secret's place.
const isSecretStep = (step: MacroStep) => step.params.masked === true || typeof step.params.secretRef === "string";

function joinsTyping(previous: MacroStep, step: MacroStep): boolean {
  return (
    isTypeStep(previous) &&
    isTypeStep(step) &&
    previous.recordedWindowId === step.recordedWindowId &&
    !isSecretStep(previous) &&
    !isSecretStep(step)
  );
}

const repeatsFocus = (previous: MacroStep, step: MacroStep) =>
  previous.action === "focus" && step.action === "focus" && previous.recordedWindowId === step.recordedWindowId;

interface KeptStep {
  step: MacroStep;
  originalSeq: number;
  merges: number;
}

function walkSteps(steps: readonly MacroStep[]): { kept: KeptStep[]; merged: number; removed: number } {
  const kept: KeptStep[] = [];
  let merged = 0;
  let removed = 0;
  for (const original of steps) {
    const step = structuredClone(original);
    const last = kept[kept.length - 1];
    if (last && joinsTyping(last.step, step)) {
      last.step.params.text = `${last.step.params.text ?? ""}${step.params.text ?? ""}`;
      last.merges += 1;
      merged += 1;
    } else if (last && repeatsFocus(last.step, step)) removed += 1;
    else kept.push({ step, originalSeq: original.seq, merges: 0 });
  }
  return { kept, merged, removed };
}

/** Puts the session's overrides on a kept step; whether it now carries any of the three. */
function applyOverrides(entry: KeptStep, overrides: PolishOverrides): boolean {
  const { step, originalSeq } = entry;
  const verify = overrides.verifyBySeq?.get(originalSeq);
  // The recording keeps a step check as the plan language writes it.
  if (verify) step.verify = structuredClone(verify) as unknown as MacroStep["verify"];
  if (overrides.approvalSeqs?.has(originalSeq)) step.requiresApproval = true;
  const intent = overrides.intentBySeq?.get(originalSeq);
  if (intent) step.intentNote = intent;
  return step.verify !== undefined || step.requiresApproval === true || step.intentNote !== undefined;
}

const counted = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

function polishSummary(steps: number, merged: number, removed: number, transcript: string): string {
  const parts: string[] = [];
  if (steps > 0) parts.push(counted(steps, "runnable step", "runnable steps"));
  if (merged > 0) parts.push(counted(merged, "type chunk merged", "type chunks merged"));
  if (removed > 0) parts.push(counted(removed, "duplicate focus step removed", "duplicate focus steps removed"));
  if (transcript.trim()) parts.push(`transcript: ${transcript.trim()}`);
  return parts.length > 0 ? parts.join("; ") : EMPTY_POLISH_SUMMARY;
}

export interface MacroPolishDeps {
  now: () => number;
  /** The local date and time of a default name. */
  localDateTime?: (ms: number) => string;
}

export class MacroPolishService {
  constructor(private readonly deps: MacroPolishDeps) {}

  polish(recording: MacroRecording, name: string, transcript: string, overrides: PolishOverrides = {}): PolishResult {
    const { kept, merged, removed } = walkSteps(recording.steps);
    let carriesCurrent = false;
    const stepLineage = new Map<number, StepLineage>();
    const steps = kept.map((entry, index) => {
      if (applyOverrides(entry, overrides)) carriesCurrent = true;
      const seq = index + 1;
      stepLineage.set(seq, { originalSeq: entry.originalSeq, mergedFrom: 1 + entry.merges });
      return { ...entry.step, seq };
    });
    const inferredRoles = recording.windows.map((window) => ({
      recordedId: window.recordedId,
      role: inferWindowRole(window.titleSnapshot, window.processSnapshot),
    }));
    const risks: string[] = [];
    if (steps.length === 0) risks.push(POLISH_RISKS.empty);
    if (recording.source === "desktop") risks.push(POLISH_RISKS.osOnly);
    const localDateTime = this.deps.localDateTime ?? ((ms: number) => new Date(ms).toLocaleString());
    const polished: MacroRecording = {
      ...structuredClone(recording),
      displayName: name.trim() || recording.displayName || `Live macro ${localDateTime(this.deps.now())}`,
      source: "live",
      windows: recording.windows.map((window, index) => ({
        ...structuredClone(window),
        role: inferredRoles[index].role,
      })),
      steps,
    };
    if (carriesCurrent) polished.schemaVersion = CURRENT_SCHEMA_VERSION;
    return {
      recording: polished,
      summary: polishSummary(steps.length, merged, removed, transcript),
      removedSteps: removed,
      mergedSteps: merged,
      inferredRoles,
      risks,
      stepLineage,
    };
  }
}
