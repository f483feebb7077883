// The timeline editor's edits, on a deep copy of one recording's steps and parameters: nothing is
// stored until the save, which renumbers the steps, appends a revision and answers the new record.
// A text masked here is blanked in the stored revisions too, so the clear text leaves the library.

import { freeSeq } from "../stepNumbers";
import {
  CURRENT_SCHEMA_VERSION,
  SECRET_REF_PREFIX,
  appendEditRevision,
  nextRevisionNumber,
  type MacroParameter,
  type MacroParameterField,
  type MacroRecording,
  type MacroRevision,
  type MacroStep,
} from "../macroRecording";

export const DEFAULT_INSERTED_WAIT_MS = 1_000;
export const INSERTED_WAIT_FOR_TIMEOUT_MS = 10_000;
export const SECRET_PARAMETER_LABEL = "Secret value";
export const TIMELINE_EDIT_NOTE = "Timeline edit";

export interface TimelineDraft {
  steps: MacroStep[];
  parameters: MacroParameter[];
  changed: boolean;
  /** The next step number an inserted step takes; never one a deleted step had. */
  nextSeq: number;
  /** Texts masked in this draft, with their new reference: only held until the save blanks them. */
  masked: { text: string; secretRef: string }[];
}

export type WaitCondition =
  | { kind: "element_appears"; name: string; controlType?: string }
  | { kind: "window_title_contains"; expected: string }
  | { kind: "url_contains"; expected: string };

export interface ParameterProposal {
  id: string;
  label: string;
  kind: MacroParameter["kind"];
  field: MacroParameterField;
  defaultValue?: string;
}

export function startDraft(recording: MacroRecording): TimelineDraft {
  const steps = structuredClone(recording.steps);
  const highest = steps.reduce((max, step) => Math.max(max, step.seq), 0);
  return {
    steps,
    parameters: structuredClone(recording.parameters ?? []),
    changed: false,
    nextSeq: highest + 1,
    masked: [],
  };
}

const isMaskedType = (step: MacroStep) => step.action === "type" && step.params.masked === true;
const isPlainType = (step: MacroStep) => step.action === "type" && step.params.masked !== true;

function changed(draft: TimelineDraft, patch: Partial<TimelineDraft>): TimelineDraft {
  return { ...draft, ...patch, changed: true };
}

/** Parameters left without occurrences go, except a secret one a masked step still references. */
function pruneParameters(parameters: MacroParameter[], steps: readonly MacroStep[]): MacroParameter[] {
  const refs = new Set(steps.filter(isMaskedType).map((step) => String(step.params.secretRef ?? "")));
  return parameters.filter((p) => p.occurrences.length > 0 || (p.kind === "secret" && refs.has(p.id)));
}

function withoutOccurrencesOf(
  parameters: readonly MacroParameter[],
  seq: number,
  keep: (p: MacroParameter) => boolean = () => false,
): MacroParameter[] {
  return parameters.map((p) => (keep(p) ? p : { ...p, occurrences: p.occurrences.filter((o) => o.stepSeq !== seq) }));
}

export function moveStep(draft: TimelineDraft, index: number, delta: -1 | 1): TimelineDraft {
  const target = index + delta;
  if (index < 0 || index >= draft.steps.length || target < 0 || target >= draft.steps.length) return draft;
  const steps = [...draft.steps];
  [steps[index], steps[target]] = [steps[target], steps[index]];
  return changed(draft, { steps });
}

export function deleteStep(draft: TimelineDraft, index: number): TimelineDraft {
  const step = draft.steps[index];
  if (!step) return draft;
  const steps = draft.steps.filter((_, i) => i !== index);
  const parameters = pruneParameters(withoutOccurrencesOf(draft.parameters, step.seq), steps);
  return changed(draft, { steps, parameters });
}

function replaceStep(draft: TimelineDraft, index: number, next: MacroStep): TimelineDraft {
  return changed(draft, { steps: draft.steps.map((step, i) => (i === index ? next : step)) });
}

export function toggleApproval(draft: TimelineDraft, index: number): TimelineDraft {
  const step = draft.steps[index];
  if (!step) return draft;
  const next = { ...step };
  if (next.requiresApproval) delete next.requiresApproval;
  else next.requiresApproval = true;
  return replaceStep(draft, index, next);
}

/** Only an unmasked typed text is edited; a masked step has no text to show. */
export function editText(draft: TimelineDraft, index: number, text: string): TimelineDraft {
  const step = draft.steps[index];
  if (!step || !isPlainType(step) || step.params.text === text) return draft;
  return replaceStep(draft, index, { ...step, params: { ...step.params, text } });
}

function insertAfter(draft: TimelineDraft, index: number, make: (before: MacroStep, seq: number) => MacroStep) {
  const before = draft.steps[index];
  if (!before) return draft;
  const seq = freeSeq(new Set(draft.steps.map((held) => held.seq)), draft.nextSeq - 1);
  const step = make(before, seq);
  const steps = [...draft.steps.slice(0, index + 1), step, ...draft.steps.slice(index + 1)];
  return changed(draft, { steps, nextSeq: seq + 1 });
}

export function insertWait(draft: TimelineDraft, index: number, ms: number = DEFAULT_INSERTED_WAIT_MS): TimelineDraft {
  const duration = Number.isFinite(ms) && ms >= 0 ? Math.round(ms) : DEFAULT_INSERTED_WAIT_MS;
  return insertAfter(draft, index, (before, seq) => ({
    seq,
    tOffsetMs: before.tOffsetMs,
    action: "wait",
    recordedWindowId: before.recordedWindowId,
    params: { type: "wait", windowId: before.recordedWindowId, duration },
    stepOrigin: "automation",
  }));
}

function postconditionOf(condition: WaitCondition): Record<string, unknown> {
  if (condition.kind === "element_appears") {
    const target: Record<string, string> = { name: condition.name };
    if (condition.controlType) target.controlType = condition.controlType;
    return { kind: condition.kind, target, stability: "high" };
  }
  return { kind: condition.kind, expected: condition.expected, stability: "high" };
}

export function insertWaitFor(draft: TimelineDraft, index: number, condition: WaitCondition): TimelineDraft {
  return insertAfter(draft, index, (before, seq) => ({
    seq,
    tOffsetMs: before.tOffsetMs,
    action: "wait_for",
    recordedWindowId: before.recordedWindowId,
    params: {
      type: "wait_for",
      windowId: before.recordedWindowId,
      postcondition: postconditionOf(condition),
      timeoutMs: INSERTED_WAIT_FOR_TIMEOUT_MS,
    },
    stepOrigin: "automation",
  }));
}

/** "secret_{n}" with the smallest n from 1 that no step reference and no parameter id uses. */
export function freeSecretRef(steps: readonly MacroStep[], parameters: readonly MacroParameter[]): string {
  const used = new Set<string>([
    ...steps.map((step) => String(step.params.secretRef ?? "")),
    ...parameters.map((parameter) => parameter.id),
  ]);
  let n = 1;
  while (used.has(`${SECRET_REF_PREFIX}${n}`)) n += 1;
  return `${SECRET_REF_PREFIX}${n}`;
}

/**
 * The step becomes a masked entry with a fresh reference and a proposed secret parameter; its own
 * text-parameter occurrences go, since they would type the clear text back in.
 */
export function maskText(draft: TimelineDraft, index: number): TimelineDraft {
  const step = draft.steps[index];
  if (!step || !isPlainType(step)) return draft;
  const secretRef = freeSecretRef(draft.steps, draft.parameters);
  const windowId = step.recordedWindowId;
  const masked: MacroStep = {
    ...step,
    action: "type",
    params: { type: "type", windowId, text: "", masked: true, secretRef },
  };
  const steps = draft.steps.map((entry, i) => (i === index ? masked : entry));
  const others = withoutOccurrencesOf(draft.parameters, step.seq, (p) => p.kind !== "text");
  const parameters = pruneParameters(
    [
      ...others,
      {
        id: secretRef,
        label: SECRET_PARAMETER_LABEL,
        kind: "secret",
        occurrences: [{ stepSeq: step.seq, field: "text" }],
      },
    ],
    steps,
  );
  const text = step.params.text ?? "";
  return changed(draft, { steps, parameters, masked: [...draft.masked, { text, secretRef }] });
}

const URL_FIELDS = ["url", "href", "target", "command"] as const;

/** What binding a parameter to the step at `index` proposes, or null when it has nothing to bind. */
export function proposeParameter(draft: TimelineDraft, index: number): ParameterProposal | null {
  const step = draft.steps[index];
  if (!step) return null;
  const position = index + 1;
  if (isMaskedType(step)) {
    const ref = String(step.params.secretRef ?? "");
    return ref ? { id: ref, label: SECRET_PARAMETER_LABEL, kind: "secret", field: "text" } : null;
  }
  if (isPlainType(step)) {
    const text = step.params.text ?? "";
    return { id: `text_${position}`, label: `Step ${position} text`, kind: "text", field: "text", defaultValue: text };
  }
  if (step.action === "navigate") {
    const field = URL_FIELDS.find((key) => typeof step.params[key] === "string" && step.params[key] !== "");
    if (!field) return null;
    const value = String(step.params[field]);
    return { id: `url_${position}`, label: `Step ${position} ${field}`, kind: "url", field, defaultValue: value };
  }
  return null;
}

/** Binds the step's field to the proposed parameter, or adds the occurrence to an existing id. */
export function bindParameter(draft: TimelineDraft, index: number, existingId?: string): TimelineDraft {
  const step = draft.steps[index];
  const proposal = proposeParameter(draft, index);
  if (!step || !proposal) return draft;
  const id = existingId?.trim() || proposal.id;
  const occurrence = { stepSeq: step.seq, field: proposal.field };
  const current = draft.parameters.find((p) => p.id === id);
  if (current?.occurrences.some((o) => o.stepSeq === step.seq && o.field === proposal.field)) return draft;
  const parameters = current
    ? draft.parameters.map((p) => (p.id === id ? { ...p, occurrences: [...p.occurrences, occurrence] } : p))
    : [
        ...draft.parameters,
        {
          id,
          label: proposal.label,
          kind: proposal.kind,
          ...(proposal.kind === "secret" ? {} : { defaultValue: proposal.defaultValue ?? "" }),
          occurrences: [occurrence],
        },
      ];
  return changed(draft, { parameters });
}

/** Removes the step's occurrence of the parameter; a parameter left without any goes. */
export function clearParameter(draft: TimelineDraft, parameterId: string, stepSeq: number): TimelineDraft {
  const target = draft.parameters.find((p) => p.id === parameterId);
  if (!target?.occurrences.some((o) => o.stepSeq === stepSeq)) return draft;
  const parameters = draft.parameters
    .map((p) => (p.id === parameterId ? { ...p, occurrences: p.occurrences.filter((o) => o.stepSeq !== stepSeq) } : p))
    .filter((p) => p.occurrences.length > 0);
  return changed(draft, { parameters });
}

/** The parameters bound to one step. */
export function parametersOfStep(draft: TimelineDraft, seq: number): MacroParameter[] {
  return draft.parameters.filter((p) => p.occurrences.some((o) => o.stepSeq === seq));
}

/** A stored revision with every step that typed a masked text blanked, and that step's text parameters dropped. */
function blankMaskedTexts(revision: MacroRevision, masked: TimelineDraft["masked"]): MacroRevision {
  if (masked.length === 0) return revision;
  const refOf = new Map(masked.map((entry) => [entry.text, entry.secretRef]));
  const blanked = new Set<number>();
  const steps = revision.steps.map((step) => {
    const ref = isPlainType(step) ? refOf.get(step.params.text ?? "") : undefined;
    if (ref === undefined) return step;
    blanked.add(step.seq);
    return { ...step, params: { ...step.params, text: "", masked: true, secretRef: ref } };
  });
  if (blanked.size === 0) return revision;
  const next: MacroRevision = { ...revision, steps };
  if (revision.parameters) {
    next.parameters = revision.parameters
      .map((p) => (p.kind === "text" ? { ...p, occurrences: p.occurrences.filter((o) => !blanked.has(o.stepSeq)) } : p))
      .filter((p) => p.occurrences.length > 0 || p.kind === "secret");
  }
  return next;
}

function renumbered(steps: readonly MacroStep[], parameters: readonly MacroParameter[]) {
  const seqMap = new Map(steps.map((step, i) => [step.seq, i + 1]));
  const nextSteps = steps.map((step, i) => ({ ...step, seq: i + 1 }));
  const nextParameters = parameters.map((p) => ({
    ...p,
    occurrences: p.occurrences
      .filter((o) => seqMap.has(o.stepSeq))
      .map((o) => ({ ...o, stepSeq: seqMap.get(o.stepSeq) as number })),
  }));
  return { steps: nextSteps, parameters: pruneParameters(nextParameters, nextSteps) };
}

function withRevision(
  recording: MacroRecording,
  current: { steps: MacroStep[]; parameters: MacroParameter[] },
  note: string,
  at: number,
  masked: TimelineDraft["masked"] = [],
): MacroRecording {
  const revision: MacroRevision = {
    revision: nextRevisionNumber(recording.revisions),
    at,
    note,
    steps: structuredClone(recording.steps),
  };
  if (recording.parameters && recording.parameters.length > 0)
    revision.parameters = structuredClone(recording.parameters);
  const revisions = appendEditRevision(recording.revisions ?? [], revision).map((r) => blankMaskedTexts(r, masked));
  const next: MacroRecording = { ...recording, schemaVersion: CURRENT_SCHEMA_VERSION, steps: current.steps, revisions };
  if (current.parameters.length > 0) next.parameters = current.parameters;
  else delete next.parameters;
  return next;
}

export function saveTimeline(
  recording: MacroRecording,
  draft: TimelineDraft,
  note: string,
  at: number,
): MacroRecording {
  const current = renumbered(draft.steps, draft.parameters);
  return withRevision(recording, current, note.trim() || TIMELINE_EDIT_NOTE, at, draft.masked);
}

/** That revision's snapshot becomes the current steps and parameters, behind a new revision. */
export function revertToRevision(recording: MacroRecording, revisionNumber: number, at: number): MacroRecording | null {
  const snapshot = recording.revisions?.find((r) => r.revision === revisionNumber);
  if (!snapshot) return null;
  const current = { steps: structuredClone(snapshot.steps), parameters: structuredClone(snapshot.parameters ?? []) };
  return withRevision(recording, current, `Revert to revision ${revisionNumber}`, at);
}

export function savedText(recording: MacroRecording): string {
  return `Saved “${recording.displayName}” as revision ${recording.revisions?.length ?? 0}.`;
}
