// A fake Live Mode whose recorder the test drives, and candidates with only the fields a case needs.

import type { MacroRecording, MacroStep } from "../../macros/macroRecording";
import type {
  CommitFinalizeOptions,
  FinalizeResult,
  FinalizeReview,
  LiveModeState,
  LiveSession,
  LiveStatus,
} from "../../missions/live/liveTypes";
import type { MultiWindowMissionPlan } from "../../plan/planTypes";
import type { MissionCandidate } from "../candidates/candidateTypes";
import type { OrgProcess, OrgTimelineEvent } from "../orgModel/orgModelTypes";
import { createCandidateWalkthrough } from "./candidateWalkthrough";
import type { CandidateWalkthroughDeps, WalkLive, WalkPrivacy } from "./walkthroughPorts";

export function candidate(patch: Partial<MissionCandidate> = {}): MissionCandidate {
  return {
    id: "cand_1",
    title: "Invoice entry",
    goalText: "Enter the invoice: 1) Open the mail; 2) Copy the invoice number. 3) Type it into the ledger.",
    rationale: "",
    evidence: [{ documentId: "d1", quote: "enter invoices" }],
    surfaces: [
      { id: "s1", label: "Mail", kind: "app", boundWindowId: "w_mail" },
      { id: "s2", label: "Ledger", kind: "app", boundWindowId: "w_ledger" },
    ],
    readiness: "ready_to_walk",
    confidence: "medium",
    automatability: 0.8,
    sourcing: "primary",
    evidenceStepRatio: 1,
    createdAt: 0,
    generatedFrom: { corpusHash: "h", orgVersion: 1 },
    version: 1,
    ...patch,
  } as MissionCandidate;
}

export function typing(seq: number, text: string, patch: Partial<MacroStep["params"]> = {}): MacroStep {
  return {
    seq,
    tOffsetMs: seq * 100,
    action: "type",
    recordedWindowId: "w_ledger",
    params: { type: "type", windowId: "w_ledger", text, ...patch },
    stepOrigin: "automation",
  };
}

export function click(seq: number): MacroStep {
  return {
    seq,
    tOffsetMs: seq * 100,
    action: "click",
    recordedWindowId: "w_mail",
    params: { type: "click", windowId: "w_mail", relX: 0.5, relY: 0.5 },
    stepOrigin: "os",
  };
}

export function recordingOf(steps: MacroStep[]): MacroRecording {
  return {
    schemaVersion: 5,
    recordingId: "rec_1",
    displayName: "Walked",
    createdAt: 0,
    defaultDelayMs: 400,
    windows: [{ recordedId: "w_ledger", titleSnapshot: "Ledger", processSnapshot: "ledger.exe", role: "tracked" }],
    steps,
    source: "live",
  };
}

/** Live Mode over a recorder the test feeds; the review's polish drops the steps named in `polishDrops`. */
export class FakeLive implements WalkLive {
  recorded: MacroStep[] = [];
  commands: string[] = [];
  started: { windowIds: readonly string[]; primary: string | null | undefined } | null = null;
  guided = false;
  primarySet: string[] = [];
  reviewName: string | undefined;
  commitOptions: CommitFinalizeOptions | null = null;
  polishDrops = new Set<number>();
  stopped = 0;
  failNext: string | null = null;
  failCommit: string | null = null;
  private status: LiveStatus = "idle";
  private readonly listeners = new Set<(state: LiveModeState) => void>();

  subscribe(listener: (state: LiveModeState) => void): () => void {
    this.listeners.add(listener);
    listener(this.getState());
    return () => this.listeners.delete(listener);
  }
  getState(): LiveModeState {
    if (!this.started) return { session: null };
    return {
      session: {
        id: "live_1",
        status: this.status,
        primaryWindowId: this.started.primary ?? null,
        targetWindowIds: [...this.started.windowIds],
        pendingGuidedQuestion: null,
        guidedCapture: this.guided,
      } as LiveSession,
    };
  }
  async start(windowIds: readonly string[], primary?: string | null) {
    this.started = { windowIds, primary };
  }
  setGuidedCapture(on: boolean) {
    this.guided = on;
  }
  setPrimaryWindow(windowId: string) {
    this.primarySet.push(windowId);
  }
  async sendCommand(text: string) {
    if (this.failNext) {
      const message = this.failNext;
      this.failNext = null;
      throw new Error(message);
    }
    this.commands.push(text);
  }
  async observe() {
    throw new Error("observation failed");
  }
  answerGuidedQuestion() {}
  async confirmPendingAction() {}
  cancelPendingAction() {}
  pause() {}
  resume() {}
  stop() {
    this.stopped += 1;
    throw new Error("already stopped");
  }

  setStatus(status: LiveStatus) {
    this.status = status;
    for (const listener of this.listeners) listener(this.getState());
  }
  /** The recorder records steps; an auto step acts, then Live Mode settles. */
  act(...steps: MacroStep[]) {
    this.setStatus("acting");
    this.recorded.push(...steps);
    this.setStatus("idle");
  }
  record(...steps: MacroStep[]) {
    this.recorded.push(...steps);
  }
  lastSeq(): number {
    return this.recorded[this.recorded.length - 1]?.seq ?? 0;
  }

  prepareFinalizeReview(name?: string): FinalizeReview {
    this.reviewName = name;
    const polished = this.recorded.filter((step) => !this.polishDrops.has(step.seq));
    return {
      sessionId: "live_1",
      suggestedName: name ?? "Live",
      recording: recordingOf(polished.map((step, i) => ({ ...step, seq: i + 1 }))),
      steps: polished.map((step, i) => ({
        seq: i + 1,
        originalSeq: step.seq,
        step: { ...step, seq: i + 1 },
        origin: step.stepOrigin ?? "automation",
        included: true,
      })),
      navigationNotes: [],
      polish: { summary: "", risks: [], removedSteps: 0, mergedSteps: 0 },
    };
  }
  commitFinalize(options: CommitFinalizeOptions): FinalizeResult {
    if (this.failCommit) throw new Error(this.failCommit);
    this.commitOptions = options;
    const review = this.prepareFinalizeReview(this.reviewName);
    const kept = review.steps.filter((s) => options.includedSeqs?.includes(s.seq) ?? true);
    const recording = {
      ...review.recording,
      displayName: options.name ?? review.suggestedName,
      steps: kept.map((s, i) => ({ ...s.step, seq: i + 1 })),
    };
    return { recording, verdicts: {} };
  }
}

export function walkFixture(
  options: { candidates?: MissionCandidate[]; processes?: OrgProcess[]; privacy?: Partial<WalkPrivacy> } = {},
) {
  const live = new FakeLive();
  const stored = options.candidates ?? [candidate()];
  const timeline: Omit<OrgTimelineEvent, "ts">[] = [];
  const saved: MacroRecording[] = [];
  const plans: MultiWindowMissionPlan[] = [];
  const walked: unknown[][] = [];
  const questions: string[] = [];
  const deps: CandidateWalkthroughDeps = {
    live,
    recorder: { getStats: () => ({ lastStep: live.recorded.length > 0 ? { seq: live.lastSeq() } : null }) },
    candidates: {
      get: (id) => stored.find((c) => c.id === id),
      markWalked: (...args) => void walked.push(args),
    },
    orgModel: {
      getState: () => ({ processes: options.processes ?? [] }),
      appendTimeline: (event) => void timeline.push(event),
    },
    macros: { saveRecording: (recording) => void saved.push(recording) },
    history: {
      upsertMacroPlan: (plan) => {
        plans.push(plan);
        return { id: `hist_${plans.length}` };
      },
    },
    privacy: {
      isLocalOnly: () => false,
      planningModel: () => ({ label: "Cloud Co", isLocal: false }),
      cloudAllowed: () => true,
      confirm: async (question) => {
        questions.push(question);
        return true;
      },
      ...options.privacy,
    },
    now: () => 1000,
  };
  return { live, deps, timeline, saved, plans, walked, questions, walkthrough: createCandidateWalkthrough(deps) };
}
