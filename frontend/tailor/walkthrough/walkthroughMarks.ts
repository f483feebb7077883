// What the user marked during a walkthrough, applied to its recording and plan: inputs become
// parameters, manual steps become masked typing steps, verification points capture the page. The
// agenda's step ranges are read in the numbering of the recording they are applied to.

import type { MacroParameter, MacroRecording, MacroStep } from "../../macros/macroRecording";
import type { MultiWindowMissionPlan } from "../../plan/planTypes";
import type { AgendaStep, SeqRange } from "./walkthroughTypes";

const WEB_ADDRESS = /^https?:\/\//i;
const MARKED_SCHEMA_VERSION = 6;

const inRange = (seq: number, range: SeqRange) => seq >= range.start && seq <= range.end;

/** A step's recorder range, open ranges reaching to `lastSeq`; none before it ran. */
export function stepRange(step: AgendaStep, lastSeq: number): SeqRange | null {
  if (step.seqStart === undefined) return null;
  return { start: step.seqStart, end: step.seqEnd ?? lastSeq };
}

/** The ranges a finished walkthrough leaves out: skipped steps and rejected attempts. */
export function excludedRanges(agenda: readonly AgendaStep[], rejected: readonly SeqRange[]): SeqRange[] {
  const skipped = agenda
    .filter((step) => step.status === "skipped")
    .map((step) => stepRange(step, Number.POSITIVE_INFINITY))
    .filter((range): range is SeqRange => range !== null);
  return [...skipped, ...rejected];
}

export const isExcluded = (seq: number, ranges: readonly SeqRange[]) => ranges.some((range) => inRange(seq, range));

/**
 * The agenda with its ranges moved from recorder numbers into a recording's numbers, where
 * `sourceSeqs[i]` is the recorder number of the recording's step i + 1. A range that kept none
 * of its steps keeps only its end: where a manual step goes after.
 */
export function agendaInRecordingNumbers(agenda: readonly AgendaStep[], sourceSeqs: readonly number[]): AgendaStep[] {
  return agenda.map((step) => {
    const moved = structuredClone(step);
    delete moved.seqStart;
    delete moved.seqEnd;
    const range = stepRange(step, Number.POSITIVE_INFINITY);
    if (!range) return moved;
    const inside = sourceSeqs.flatMap((source, i) => (inRange(source, range) ? [i + 1] : []));
    if (inside.length > 0) {
      moved.seqStart = inside[0];
      moved.seqEnd = inside[inside.length - 1];
      return moved;
    }
    moved.seqEnd = sourceSeqs.filter((source) => source < range.start).length;
    return moved;
  });
}

const isTyping = (step: MacroStep) => step.action === "type";
const isMasked = (step: MacroStep) => step.params.masked === true;

function stepsIn(recording: MacroRecording, step: AgendaStep): MacroStep[] {
  const range = stepRange(step, Number.POSITIVE_INFINITY);
  return range ? recording.steps.filter((s) => inRange(s.seq, range)) : [];
}

function parametersFor(recording: MacroRecording, agenda: readonly AgendaStep[]): MacroParameter[] {
  const parameters = [...(recording.parameters ?? [])].map((p) => structuredClone(p));
  for (const step of agenda) {
    const label = step.parameterLabel?.trim();
    if (!label || step.seqStart === undefined) continue;
    const typed = stepsIn(recording, step).find((s) => isTyping(s) && !isMasked(s) && !!s.params.text);
    if (!typed) continue;
    const text = typed.params.text ?? "";
    parameters.push({
      id: `param_${parameters.length + 1}`,
      label,
      kind: WEB_ADDRESS.test(text) ? "url" : "text",
      defaultValue: text,
      occurrences: [{ stepSeq: typed.seq, field: "text" }],
    });
  }
  return parameters;
}

/** Where a manual step's masked typing goes: after this step number (0: first). */
function manualAnchor(recording: MacroRecording, step: AgendaStep): number {
  const last = recording.steps.length > 0 ? recording.steps[recording.steps.length - 1].seq : 0;
  return step.seqEnd ?? step.seqStart ?? last;
}

export interface MarkedRecording {
  recording: MacroRecording;
  /** The new number of every step the recording had. */
  newSeqOf: Map<number, number>;
}

export function markRecording(recording: MacroRecording, agenda: readonly AgendaStep[]): MarkedRecording {
  const parameters = parametersFor(recording, agenda);
  const window = recording.windows[0]?.recordedId ?? recording.steps[0]?.recordedWindowId ?? "";
  let secretCount = recording.steps.filter((s) => isTyping(s) && isMasked(s)).length;
  const insertedAfter = new Map<number, MacroStep[]>();
  for (const step of agenda) {
    if (!step.manual) continue;
    const anchor = manualAnchor(recording, step);
    const follows = recording.steps.find((s) => s.seq > anchor) ?? recording.steps[recording.steps.length - 1];
    secretCount += 1;
    const masked: MacroStep = {
      seq: 0,
      tOffsetMs: follows?.tOffsetMs ?? 0,
      action: "type",
      recordedWindowId: window,
      params: { type: "type", windowId: window, text: "", masked: true, secretRef: `secret_manual_${secretCount}` },
      stepOrigin: "automation",
    };
    insertedAfter.set(anchor, [...(insertedAfter.get(anchor) ?? []), masked]);
  }
  const ordered: MacroStep[] = [...(insertedAfter.get(0) ?? [])];
  for (const step of recording.steps) {
    ordered.push(step);
    if (step.seq !== 0) ordered.push(...(insertedAfter.get(step.seq) ?? []));
  }
  const newSeqOf = new Map<number, number>();
  const steps = ordered.map((step, i) => {
    if (recording.steps.includes(step)) newSeqOf.set(step.seq, i + 1);
    return { ...structuredClone(step), seq: i + 1 };
  });
  for (const parameter of parameters) {
    parameter.occurrences = parameter.occurrences.map((o) => ({ ...o, stepSeq: newSeqOf.get(o.stepSeq) ?? o.stepSeq }));
  }
  const marked: MacroRecording = { ...structuredClone(recording), schemaVersion: MARKED_SCHEMA_VERSION, steps };
  if (parameters.length > 0) marked.parameters = parameters;
  return { recording: marked, newSeqOf };
}

export function applyWalkthroughMarks(recording: MacroRecording, agenda: readonly AgendaStep[]): MacroRecording {
  return markRecording(recording, agenda).recording;
}

/** The agenda's ranges after the marks renumbered the recording. */
export function agendaAfterMarks(agenda: readonly AgendaStep[], newSeqOf: ReadonlyMap<number, number>): AgendaStep[] {
  return agenda.map((step) => {
    const moved = structuredClone(step);
    if (step.seqStart !== undefined) moved.seqStart = newSeqOf.get(step.seqStart) ?? step.seqStart;
    if (step.seqEnd !== undefined) moved.seqEnd = newSeqOf.get(step.seqEnd) ?? step.seqEnd;
    return moved;
  });
}

export function addVerificationPoints(
  plan: MultiWindowMissionPlan,
  recording: MacroRecording,
  agenda: readonly AgendaStep[],
): MultiWindowMissionPlan {
  const out = structuredClone(plan);
  const phase = out.phases[0];
  if (!phase) return out;
  let count = 0;
  for (const step of agenda) {
    if (!step.verificationPoint || step.seqStart === undefined) continue;
    const inside = stepsIn(recording, step);
    const last = inside[inside.length - 1];
    const target =
      (last && phase.steps.find((s) => s.id === `macro_${last.seq}`)) ?? phase.steps[phase.steps.length - 1];
    if (!target) continue;
    count += 1;
    target.outputCapture = {
      method: "page_text",
      format: "text",
      storageKey: `walk_verify_${count}`,
      injectedBy: "tailor_walkthrough",
    };
    target.taskCritical = true;
  }
  return out;
}
