// Finalizing: the recorder's raw recording is polished into a review the user edits, and the
// commit turns the review into the saved macro with its verdicts keyed to the final step numbers.

import type { MacroRecording, MacroStep } from "../../macros/macroRecording";
import { CURRENT_SCHEMA_VERSION, UNTITLED_RECORDING } from "../../macros/macroRecording";
import type { LiveHost } from "./liveHost";
import { LIVE_TEXT } from "./liveTexts";
import type {
  CommitFinalizeOptions,
  FinalizeResult,
  FinalizeReview,
  FinalizeReviewStep,
  LiveVerdict,
} from "./liveTypes";

export const LIVE_OWNER = "live";
const NAME_FROM_COMMAND_CHARS = 50;
const TRANSCRIPT_COMMANDS = 3;
const NOTE_LIMIT = 240;

export function suggestedName(
  host: LiveHost,
  given: string | undefined,
  localDateTime: (ms: number) => string,
): string {
  const name = typeof given === "string" ? given.trim() : "";
  if (name) return name;
  const firstCommand = host
    .session()
    .messages.find((m) => m.role === "user")
    ?.content.trim();
  if (firstCommand) return `Live · ${firstCommand.slice(0, NAME_FROM_COMMAND_CHARS)}`;
  return localDateTime(host.now());
}

function emptyRecording(host: LiveHost, name: string): MacroRecording {
  return {
    schemaVersion: CURRENT_SCHEMA_VERSION,
    recordingId: host.newId("rec"),
    displayName: name || UNTITLED_RECORDING,
    createdAt: host.now(),
    defaultDelayMs: 400,
    windows: [],
    steps: [],
    source: "live",
  };
}

export function prepareReview(
  host: LiveHost,
  given: string | undefined,
  localDateTime: (ms: number) => string,
): FinalizeReview {
  const session = host.session();
  const { memory } = host;
  const name = suggestedName(host, given, localDateTime);
  const raw = host.deps.recorder.stopRecording(name, LIVE_OWNER) ?? emptyRecording(host, name);
  const transcript = memory.commandHistory.slice(-TRANSCRIPT_COMMANDS).join(" | ");
  const polished = host.deps.polish.polish(raw, name, transcript, {
    verifyBySeq: new Map(memory.verifyBySeq),
    approvalSeqs: new Set(memory.approvalSeqs),
    intentBySeq: new Map(memory.intentBySeq),
  });
  const steps: FinalizeReviewStep[] = polished.recording.steps.map((step) => {
    const lineage = polished.stepLineage.get(step.seq);
    const entry: FinalizeReviewStep = {
      seq: step.seq,
      step: structuredClone(step),
      origin: step.stepOrigin ?? "automation",
      included: true,
    };
    const verdict = memory.verdictBySeq.get(lineage?.originalSeq ?? step.seq);
    if (verdict) entry.verdict = verdict;
    if (lineage) entry.originalSeq = lineage.originalSeq;
    if (lineage && lineage.mergedFrom > 1) entry.mergedCount = lineage.mergedFrom;
    return entry;
  });
  return {
    sessionId: session.id,
    suggestedName: name,
    recording: structuredClone(polished.recording),
    steps,
    // Observations are noted "medium" at best, so the review offers those.
    navigationNotes: session.navigationContext.filter((entry) => entry.confidence === "medium"),
    polish: {
      summary: polished.summary,
      risks: [...polished.risks],
      removedSteps: polished.removedSteps,
      mergedSteps: polished.mergedSteps,
    },
  };
}

export interface CommitContext {
  review: FinalizeReview;
}

interface EditedSteps {
  steps: { step: MacroStep; verdict?: LiveVerdict }[];
  changed: boolean;
}

function applyEdits(review: FinalizeReview, options: CommitFinalizeOptions): EditedSteps {
  const included = Array.isArray(options.includedSeqs) ? new Set(options.includedSeqs) : null;
  const edits = options.editedTexts ?? {};
  const delays = options.stepDelays ?? {};
  const out: EditedSteps["steps"] = [];
  let changed = false;
  for (const entry of review.steps) {
    if (included && !included.has(entry.seq)) {
      changed = true;
      continue;
    }
    const step = structuredClone(entry.step);
    const edited = edits[entry.seq];
    if (
      step.action === "type" &&
      step.params.masked !== true &&
      typeof edited === "string" &&
      edited !== step.params.text
    ) {
      step.params.text = edited;
      changed = true;
    }
    out.push({ step, verdict: entry.verdict });
    const delay = delays[entry.seq];
    if (typeof delay === "number" && Number.isFinite(delay) && delay > 0) {
      const duration = Math.round(delay);
      out.push({
        step: {
          seq: 0,
          tOffsetMs: step.tOffsetMs,
          action: "wait",
          recordedWindowId: step.recordedWindowId,
          params: { type: "wait", windowId: step.recordedWindowId, duration },
          stepOrigin: "automation",
        },
      });
      changed = true;
    }
  }
  return { steps: out, changed };
}

export function commitReview(
  host: LiveHost,
  { review }: CommitContext,
  options: CommitFinalizeOptions,
): FinalizeResult {
  const session = host.session();
  const { steps: edited, changed } = applyEdits(review, options);
  const verdicts: Record<number, LiveVerdict> = {};
  const steps = edited.map(({ step, verdict }, index) => {
    const seq = index + 1;
    if (verdict) verdicts[seq] = verdict;
    return { ...step, seq };
  });
  const name =
    typeof options.name === "string" && options.name.trim() ? options.name.trim() : review.recording.displayName;
  const recording: MacroRecording = {
    ...structuredClone(review.recording),
    schemaVersion: CURRENT_SCHEMA_VERSION,
    displayName: name,
    steps,
    sourceLiveSessionId: session.id,
  };
  if (changed) recording.reviewed = true;
  host.deps.macros.saveRecording(recording);
  session.finalizedRecordingId = recording.recordingId;
  session.lastPolish = structuredClone(review.polish);
  host.post("system", LIVE_TEXT.finalized(review.polish.summary));
  host.timeline(
    "compile",
    "success",
    `live: finalized macro ${JSON.stringify(name)} (${steps.length} steps, session ${session.id})`,
  );
  const notes = options.saveNavigationNotes ? review.navigationNotes : [];
  for (const note of notes) host.timeline("track", "ok", `live note: ${note.summary}`.slice(0, NOTE_LIMIT));
  if (notes.length > 0) host.post("system", LIVE_TEXT.savedNotes(notes.length));
  host.setStatus("stopped");
  return { recording, verdicts };
}
