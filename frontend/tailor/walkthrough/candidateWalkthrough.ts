// Walking a candidate: its agenda driven step by step through a Live Mode session on the
// candidate's bound windows, the model and the user taking turns while the recorder records.
// One walkthrough at a time; nothing of it is persisted.

import { ListenerSet } from "../../common/listenerSet";
import { errorText } from "../../common/errorText";
import type { GuidedAnswer, LiveModeState, LiveStatus } from "../../missions/live/liveTypes";
import type { MissionCandidate } from "../candidates/candidateTypes";
import { askCommand, autoCommand, buildAgenda, correctionCommand, newAgendaStep } from "./walkthroughAgenda";
import { finishWalkthrough } from "./walkthroughFinish";
import { mayUseModelFor } from "./localOnlyEvidence";
import { stepRange } from "./walkthroughMarks";
import type { CandidateWalkthroughDeps } from "./walkthroughPorts";
import { WALK_TEXT, type AgendaStep, type WalkMode, type WalkthroughState } from "./walkthroughTypes";

const WORKING: ReadonlySet<LiveStatus> = new Set(["acting", "verifying", "thinking"]);
const GUIDED_ANSWERS: ReadonlySet<string> = new Set<GuidedAnswer>(["fixed", "varies", "skip"]);

export type WalkthroughListener = (state: WalkthroughState | null) => void;

export class CandidateWalkthrough {
  private state: WalkthroughState | null = null;
  private readonly listeners = new ListenerSet<WalkthroughState | null>();
  private unfollow: (() => void) | null = null;
  private lastLiveStatus: LiveStatus | null = null;

  constructor(private readonly deps: CandidateWalkthroughDeps) {}

  subscribe = (listener: WalkthroughListener): (() => void) =>
    this.listeners.subscribeWithCurrent(listener, this.snapshot());

  getState = (): WalkthroughState | null => this.snapshot();

  /** Throws the refusal text; resolves without starting when the user declines the model question. */
  async start(candidateId: string): Promise<void> {
    const candidate = this.deps.candidates.get(candidateId);
    if (!candidate) throw new Error(WALK_TEXT.candidateMissing);
    const windowIds = candidate.surfaces.flatMap((s) => (s.boundWindowId ? [s.boundWindowId] : []));
    if (windowIds.length === 0) throw new Error(WALK_TEXT.noBinding);
    if (!(await this.mayWalk(candidate))) return;
    if (this.state?.status === "running") this.abort();
    await this.deps.live.start(windowIds, windowIds[0]);
    this.deps.live.setGuidedCapture(true);
    const process = this.deps.orgModel.getState().processes.find((p) => p.id === candidate.sourceProcessId);
    const agenda = buildAgenda(candidate.goalText, process);
    this.state = {
      candidateId,
      title: candidate.title,
      agenda,
      currentIndex: 0,
      status: "running",
      session: null,
      editedIndexes: [],
      rejectedRanges: [],
      startedAt: this.deps.now(),
    };
    this.follow();
    this.timeline("started", WALK_TEXT.started(candidate.title, agenda.length));
    this.publish();
  }

  setMode(index: number, mode: WalkMode): void {
    const step = this.stepAt(index);
    if (!step || step.status !== "pending") return;
    step.mode = mode;
    this.publish();
  }

  select(index: number): void {
    if (!this.stepAt(index) || !this.state) return;
    this.state.currentIndex = index;
    this.publish();
  }

  async runCurrent(): Promise<void> {
    const step = this.runningStep();
    if (!step || !this.state) return;
    this.beginAttempt(step);
    delete this.state.lastError;
    this.publish();
    try {
      if (step.mode === "auto") await this.deps.live.sendCommand(autoCommand(step));
      else if (step.mode === "ask") await this.deps.live.sendCommand(askCommand(step));
      else {
        const primary = this.deps.live.getState().session?.primaryWindowId;
        if (primary) this.deps.live.setPrimaryWindow(primary);
      }
    } catch (error) {
      this.stepFailed(step, error);
    }
  }

  completeCurrent(): void {
    const step = this.runningStep();
    if (!step) return;
    step.status = "done";
    step.seqEnd = this.lastSeq();
    this.advance();
  }

  skipCurrent(): void {
    const step = this.runningStep();
    if (!step) return;
    this.edited(step.index);
    step.status = "skipped";
    // The range closes here, so steps recorded later for other steps stay in.
    if (step.seqStart !== undefined && step.seqEnd === undefined) step.seqEnd = this.lastSeq();
    this.advance();
  }

  async redoCurrent(): Promise<void> {
    const step = this.runningStep();
    if (!step) return;
    this.edited(step.index);
    step.status = "pending";
    await this.runCurrent();
  }

  editStep(index: number, text: string): void {
    const step = this.stepAt(index);
    if (!step) return;
    this.edited(index);
    const description = typeof text === "string" ? text.trim() : "";
    if (description) step.description = description;
    step.edited = true;
    if (step.status === "done") step.status = "pending";
    this.publish();
  }

  insertStep(afterIndex: number, text: string, options: { manual?: boolean } = {}): void {
    const state = this.state;
    if (!state) return;
    const manual = options.manual === true;
    const at = Math.min(Math.max(Math.trunc(afterIndex) + 1, 0), state.agenda.length);
    const given = typeof text === "string" ? text.trim() : "";
    const step = newAgendaStep(at, given || (manual ? WALK_TEXT.manualStep : WALK_TEXT.newStep), manual);
    state.agenda.splice(at, 0, step);
    state.agenda.forEach((s, i) => (s.index = i));
    state.editedIndexes = state.editedIndexes.map((i) => (i >= at ? i + 1 : i));
    if (state.currentIndex >= at && state.agenda.length > 1) state.currentIndex += 1;
    this.edited(at);
    this.publish();
  }

  markParameter(index: number, label: string): void {
    const step = this.stepAt(index);
    if (!step) return;
    this.edited(index);
    const trimmed = typeof label === "string" ? label.trim() : "";
    if (trimmed) step.parameterLabel = trimmed;
    else delete step.parameterLabel;
    this.publish();
  }

  markVerificationPoint(index: number, on: boolean): void {
    const step = this.stepAt(index);
    if (!step) return;
    step.verificationPoint = on === true;
    this.publish();
  }

  async showMe(correction: string): Promise<void> {
    const step = this.runningStep();
    if (!step) return;
    this.edited(step.index);
    await this.deps.live.observe().catch(() => undefined);
    const text = typeof correction === "string" ? correction.trim() : "";
    this.beginAttempt(step);
    step.note = text;
    this.publish();
    try {
      await this.deps.live.sendCommand(correctionCommand(step, text));
    } catch (error) {
      this.stepFailed(step, error);
    }
  }

  /** A guided-capture answer goes to its question; any other answer is said to the model. */
  async answerQuestion(answer: string): Promise<void> {
    if (this.state?.status !== "running") return;
    if (GUIDED_ANSWERS.has(answer) && this.deps.live.getState().session?.pendingGuidedQuestion) {
      this.deps.live.answerGuidedQuestion(answer as GuidedAnswer);
      return;
    }
    await this.deps.live.sendCommand(answer);
  }

  async confirmPending(): Promise<void> {
    await this.deps.live.confirmPendingAction();
  }

  cancelPending(): void {
    this.deps.live.cancelPendingAction();
  }

  pause(): void {
    this.deps.live.pause();
  }

  resume(): void {
    this.deps.live.resume();
  }

  /** Throws what failed; the walkthrough then stays running with the error kept. */
  async finish(name?: string): Promise<void> {
    const state = this.state;
    if (!state || state.status !== "running") throw new Error(WALK_TEXT.noWalkthrough);
    state.status = "finishing";
    this.stopFollowing();
    this.publish();
    try {
      state.result = finishWalkthrough(this.deps, state, name);
      state.status = "finished";
      delete state.lastError;
      this.publish();
    } catch (error) {
      state.status = "running";
      state.lastError = errorText(error);
      this.publish();
      throw error;
    }
  }

  abort(): void {
    this.stopFollowing();
    try {
      this.deps.live.stop();
    } catch {
      // Live Mode may already be gone; the walkthrough ends either way.
    }
    const state = this.state;
    if (!state) return;
    this.timeline("aborted", WALK_TEXT.aborted);
    state.status = "aborted";
    this.publish();
    this.state = null;
    this.publish();
  }

  dismiss(): void {
    if (!this.state || this.state.status === "running" || this.state.status === "finishing") return;
    this.state = null;
    this.publish();
  }

  dispose(): void {
    this.stopFollowing();
  }

  private mayWalk(candidate: MissionCandidate): Promise<boolean> {
    return mayUseModelFor(candidate, this.deps.privacy, WALK_TEXT.localOnlyQuestion);
  }

  /** A new attempt at a step; an earlier attempt's recorded steps are left out of the macro. */
  private beginAttempt(step: AgendaStep): void {
    const last = this.lastSeq();
    const earlier = stepRange(step, last);
    if (earlier && earlier.end >= earlier.start) this.state?.rejectedRanges.push(earlier);
    step.status = "active";
    step.seqStart = last + 1;
    delete step.seqEnd;
  }

  private stepFailed(step: AgendaStep, error: unknown): void {
    if (!this.state) return;
    this.state.lastError = errorText(error);
    step.status = "needs_repair";
    this.publish();
  }

  private advance(): void {
    const state = this.state;
    if (!state) return;
    state.currentIndex = Math.min(state.currentIndex + 1, state.agenda.length - 1);
    this.publish();
  }

  private edited(index: number): void {
    const state = this.state;
    if (!state || state.editedIndexes.includes(index)) return;
    state.editedIndexes = [...state.editedIndexes, index].sort((a, b) => a - b);
  }

  private lastSeq(): number {
    return this.deps.recorder.getStats().lastStep?.seq ?? 0;
  }

  private stepAt(index: number): AgendaStep | undefined {
    return Number.isInteger(index) ? this.state?.agenda[index] : undefined;
  }

  private runningStep(): AgendaStep | undefined {
    return this.state?.status === "running" ? this.state.agenda[this.state.currentIndex] : undefined;
  }

  private follow(): void {
    this.stopFollowing();
    this.lastLiveStatus = null;
    this.unfollow = this.deps.live.subscribe((live) => this.onLive(live));
  }

  private stopFollowing(): void {
    this.unfollow?.();
    this.unfollow = null;
  }

  private onLive(live: LiveModeState): void {
    const state = this.state;
    if (!state) return;
    const status = live.session?.status ?? null;
    const previous = this.lastLiveStatus;
    this.lastLiveStatus = status;
    state.session = live.session ? structuredClone(live.session) : null;
    const active = state.agenda.filter((s) => s.status === "active" && s.mode === "auto");
    if (status === "idle" && previous && WORKING.has(previous)) {
      for (const step of active) {
        step.status = "done";
        step.seqEnd = this.lastSeq();
      }
    } else if (status === "needs_user") {
      for (const step of active) step.status = "needs_repair";
    }
    this.publish();
  }

  private timeline(outcome: string, note: string): void {
    if (!this.state) return;
    this.deps.orgModel.appendTimeline({ type: "walk", subjectId: this.state.candidateId, outcome, note });
  }

  private snapshot(): WalkthroughState | null {
    return this.state ? structuredClone(this.state) : null;
  }

  private publish(): void {
    this.listeners.notify(this.snapshot());
  }
}

export function createCandidateWalkthrough(deps: CandidateWalkthroughDeps): CandidateWalkthrough {
  return new CandidateWalkthrough(deps);
}
