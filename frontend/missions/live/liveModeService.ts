// Live Mode: the one session in which the user talks a model through a desktop job one action at
// a time. The service holds the session and its memory and publishes a copy on every change; the
// algorithms live beside it (deciding, executing, verifying, guided capture, finalizing), and the
// session store keeps a snapshot of every change so an interrupted session can be resumed.

import { ListenerSet } from "../../common/listenerSet";
import { errorText } from "../../common/errorText";
import { COMMAND_HISTORY_LIMIT, cancelAction, confirmAction, runCommand } from "./liveCommand";
import { answerQuestion } from "./liveGuidedCapture";
import { LIVE_OWNER, commitReview, prepareReview } from "./liveFinalize";
import { type LiveHost, type LiveMemory, type WindowDetails, freshMemory } from "./liveHost";
import { liveId } from "./liveIds";
import { NAVIGATION_LIMIT, observeWindow } from "./liveObserve";
import type { LiveModeDeps } from "./livePorts";
import { matchStoredWindows } from "./liveResume";
import { snapshotOf, windowDetailsOf } from "./liveSnapshot";
import { chooseStartWindows, targetLabel } from "./liveStart";
import { LIVE_TEXT } from "./liveTexts";
import {
  BUSY_STATUSES,
  type CommitFinalizeOptions,
  type FinalizeResult,
  type FinalizeReview,
  type GuidedAnswer,
  type LiveAnnotation,
  type LiveAnnotationInput,
  type LiveMessage,
  type LiveModeState,
  type LiveSession,
  type LiveStatus,
  type LiveVerdict,
} from "./liveTypes";

export const LIVE_RECORDER_DELAY_MS = 400;
const HALTED_STATUSES: ReadonlySet<LiveStatus> = new Set(["stopped", "finalizing", "paused"]);
export const USER_DRIVING_MS = 3000;

const clamp01 = (value: unknown, fallback: number) =>
  typeof value === "number" && Number.isFinite(value) ? Math.min(1, Math.max(0, value)) : fallback;

export class LiveModeService {
  private current: LiveSession | null = null;
  private memory: LiveMemory = freshMemory();
  private state: LiveModeState = { session: null };
  private readonly listeners = new ListenerSet<LiveModeState>();
  private unfollowRecorder: (() => void) | null = null;
  private driverTimer: unknown = null;
  private lastFinalizeVerdicts: Record<number, LiveVerdict> = {};
  private readonly host: LiveHost;

  constructor(private readonly deps: LiveModeDeps) {
    this.host = this.makeHost();
  }

  subscribe = (listener: (state: LiveModeState) => void): (() => void) =>
    this.listeners.subscribeWithCurrent(listener, this.state);

  /** The same object until the session changes. */
  getState = (): LiveModeState => this.state;

  /** Throws the refusal text when no usable window was asked for or a recording is running. */
  async start(windowIds: readonly string[], primaryWindowId?: string | null): Promise<void> {
    if (this.current && this.current.status !== "stopped") this.stop();
    const chosen = chooseStartWindows(this.deps.desktop.getAllSessionsSync(), windowIds, primaryWindowId ?? null);
    if (!chosen.ok) throw new Error(chosen.error);
    if (this.deps.recorder.state === "recording") throw new Error(LIVE_TEXT.recordingActive);
    this.open(chosen.windowIds, chosen.primaryWindowId, []);
  }

  async resumeDraft(snapshotId: string): Promise<void> {
    const snapshot = this.deps.store.get(snapshotId);
    if (!snapshot) throw new Error(LIVE_TEXT.snapshotMissing);
    const matched = matchStoredWindows(snapshot, this.deps.desktop.getAllSessionsSync(), (id) =>
      this.windowDetails(id),
    );
    if (matched.windowIds.length === 0) throw new Error(LIVE_TEXT.noneMatched);
    if (this.current && this.current.status !== "stopped") this.stop();
    if (this.deps.recorder.state === "recording") throw new Error(LIVE_TEXT.recordingActive);
    this.open(matched.windowIds, matched.primaryWindowId, snapshot.messages);
    const session = this.host.session();
    session.annotations = structuredClone(snapshot.annotations);
    session.navigationContext = structuredClone(snapshot.navigationContext).slice(-NAVIGATION_LIMIT);
    this.memory.commandHistory = snapshot.commandHistory.slice(-COMMAND_HISTORY_LIMIT);
    this.host.post("system", LIVE_TEXT.restored);
    this.deps.store.markConsumed(snapshot.id);
  }

  setPrimaryWindow(windowId: string): void {
    const session = this.current;
    if (!session || session.status === "stopped" || !session.targetWindowIds.includes(windowId)) return;
    session.primaryWindowId = windowId;
    this.host.changed();
  }

  addAnnotation(input: LiveAnnotationInput): LiveAnnotation | null {
    const session = this.current;
    if (!session || session.status === "stopped" || !input || typeof input.windowId !== "string") return null;
    const annotation: LiveAnnotation = {
      id: this.host.newId("ann"),
      createdAt: this.host.now(),
      windowId: input.windowId,
      kind: input.kind === "rect" ? "rect" : "point",
      relX: clamp01(input.relX, 0.5),
      relY: clamp01(input.relY, 0.5),
      comment: typeof input.comment === "string" ? input.comment.trim() : "",
    };
    if (annotation.kind === "rect") {
      annotation.relW = clamp01(input.relW, 0);
      annotation.relH = clamp01(input.relH, 0);
    }
    session.annotations.push(annotation);
    this.host.changed();
    return structuredClone(annotation);
  }

  setGuidedCapture(on: boolean): void {
    if (!this.current || this.current.status === "stopped") return;
    this.current.guidedCapture = on === true;
    this.host.changed();
  }

  answerGuidedQuestion(answer: GuidedAnswer): void {
    if (!this.current || this.current.status === "stopped") return;
    answerQuestion(this.host, answer);
  }

  /** Throws without an open session; while paused nothing is captured. */
  async observe(): Promise<void> {
    const session = this.current;
    if (!session || session.status === "stopped") throw new Error(LIVE_TEXT.noTarget);
    if (session.status === "paused" || BUSY_STATUSES.has(session.status)) return;
    await observeWindow(this.host);
  }

  async sendCommand(text: string): Promise<void> {
    const session = this.current;
    if (session && BUSY_STATUSES.has(session.status)) return;
    await runCommand(this.host, text);
  }

  async confirmPendingAction(): Promise<void> {
    await confirmAction(this.host);
  }

  cancelPendingAction(): void {
    cancelAction(this.host);
  }

  async confirmPendingActionAlways(): Promise<void> {
    const pending = this.memory.pendingAction;
    if (!this.current || this.current.status !== "awaiting_confirmation" || !pending) return;
    this.memory.alwaysAllowed.add(pending.category);
    this.host.post("system", LIVE_TEXT.alwaysAllowing(pending.category));
    await confirmAction(this.host);
  }

  pause(): void {
    const session = this.current;
    if (!session || session.status === "stopped") throw new Error(LIVE_TEXT.noPauseSession);
    if (session.status === "paused") return;
    this.deps.recorder.setPaused(true);
    this.host.post("system", LIVE_TEXT.pausedNote);
    this.host.setStatus("paused");
  }

  resume(): void {
    const session = this.current;
    if (!session || session.status !== "paused") return;
    this.deps.recorder.setPaused(false);
    this.host.post("system", LIVE_TEXT.resumed);
    // An action paused while it awaited confirmation awaits it again.
    this.host.setStatus(session.pendingConfirmation ? "awaiting_confirmation" : "idle");
  }

  prepareFinalizeReview(name?: string): FinalizeReview {
    const session = this.current;
    if (!session || session.status === "stopped") throw new Error(LIVE_TEXT.noFinalizeSession);
    if (this.memory.pendingReview) return structuredClone(this.memory.pendingReview);
    this.host.setStatus("finalizing");
    this.unfollow();
    const review = prepareReview(this.host, name, (ms) => this.localDateTime(ms));
    this.memory.pendingReview = review;
    this.host.changed();
    return structuredClone(review);
  }

  getPendingReview(): FinalizeReview | null {
    return this.memory.pendingReview ? structuredClone(this.memory.pendingReview) : null;
  }

  commitFinalize(options: CommitFinalizeOptions = {}): FinalizeResult {
    const review = this.memory.pendingReview;
    if (!this.current || !review) throw new Error(LIVE_TEXT.noReview);
    const result = commitReview(this.host, { review }, options);
    this.memory.pendingReview = null;
    this.lastFinalizeVerdicts = result.verdicts;
    this.deps.store.flush();
    return structuredClone(result);
  }

  quickFinalize(name?: string): FinalizeResult {
    this.prepareFinalizeReview(name);
    return this.commitFinalize({ name });
  }

  finalizeMacro(name?: string): FinalizeResult {
    return this.quickFinalize(name);
  }

  discardFinalizeReview(): void {
    if (!this.current || !this.memory.pendingReview) return;
    this.memory.pendingReview = null;
    this.host.post("system", LIVE_TEXT.reviewDiscarded);
    this.stop();
  }

  /** Verdicts by step number of the last saved recording. */
  getLastFinalizeVerdicts(): Record<number, LiveVerdict> {
    return { ...this.lastFinalizeVerdicts };
  }

  /** The last distinct commands, newest last. */
  getCommandHistory(): string[] {
    return [...this.memory.commandHistory];
  }

  stop(): void {
    const session = this.current;
    if (!session || session.status === "stopped") return;
    this.unfollow();
    this.clearDriverTimer();
    this.memory.pendingAction = null;
    this.memory.pendingReview = null;
    if (this.deps.recorder.state === "recording") {
      const name = LIVE_TEXT.discardedName(this.localDateTime(this.host.now()));
      const discarded = this.deps.recorder.stopRecording(name, LIVE_OWNER);
      if (discarded) this.deps.macros.discardUnsavedMedia?.(discarded.recordingId);
    }
    session.pendingConfirmation = null;
    session.pendingGuidedQuestion = null;
    this.host.setStatus("stopped");
    this.deps.store.flush();
  }

  // ---- the session's life

  private open(windowIds: string[], primaryWindowId: string, earlier: readonly LiveMessage[]): void {
    const now = this.host.now();
    this.memory = freshMemory();
    this.current = {
      id: this.host.newId("live"),
      startedAt: now,
      targetWindowIds: windowIds,
      primaryWindowId,
      executionTarget: { kind: "host" },
      status: "idle",
      driver: "idle",
      messages: structuredClone([...earlier]),
      observations: [],
      annotations: [],
      navigationContext: [],
      guidedCapture: false,
      pendingGuidedQuestion: null,
      pendingConfirmation: null,
      finalizedRecordingId: null,
      lastPolish: null,
    };
    this.deps.recorder.setDefaultDelayMs(LIVE_RECORDER_DELAY_MS);
    this.deps.recorder.startRecording(windowIds, LIVE_OWNER);
    this.memory.lastRecorderSeq = this.deps.recorder.getStats().lastStep?.seq ?? 0;
    this.unfollowRecorder = this.deps.recorder.subscribe(() => this.recorderChanged());
    const details = this.windowDetails(primaryWindowId);
    this.host.post("system", LIVE_TEXT.started(targetLabel(primaryWindowId, details)));
    this.host.timeline("track", "ok", `live: session started (${this.current.id})`);
    void this.deps.desktop.focusWindow(primaryWindowId).catch(() => undefined);
  }

  /** The user's own input, as the recorder saw it, joins the transcript. */
  private recorderChanged(): void {
    const session = this.current;
    const last = this.deps.recorder.getStats().lastStep;
    if (!session || !last || last.seq <= this.memory.lastRecorderSeq) return;
    this.memory.lastRecorderSeq = last.seq;
    if (last.stepOrigin !== "os") return;
    this.memory.userDrivingUntil = this.host.now() + USER_DRIVING_MS;
    this.clearDriverTimer();
    this.driverTimer = this.deps.timers.setTimeout(() => {
      this.driverTimer = null;
      this.publish();
    }, USER_DRIVING_MS);
    this.host.post("action", LIVE_TEXT.youDid(last.summary));
  }

  private unfollow(): void {
    this.unfollowRecorder?.();
    this.unfollowRecorder = null;
  }

  private clearDriverTimer(): void {
    if (this.driverTimer !== null) this.deps.timers.clearTimeout(this.driverTimer);
    this.driverTimer = null;
  }

  private publish(): void {
    const session = this.current;
    if (session) {
      session.driver = BUSY_STATUSES.has(session.status)
        ? "ai"
        : this.host.now() < this.memory.userDrivingUntil
          ? "user"
          : "idle";
      this.deps.store.record(
        snapshotOf(session, this.memory.commandHistory, this.host.now(), (id) => this.windowDetails(id)),
      );
    }
    this.state = { session: session ? structuredClone(session) : null };
    this.listeners.notify(this.state);
  }

  private windowDetails(windowId: string): WindowDetails | undefined {
    return windowDetailsOf(this.deps.desktop, windowId);
  }

  private localDateTime(ms: number): string {
    return this.deps.localDateTime ? this.deps.localDateTime(ms) : new Date(ms).toLocaleString();
  }

  private makeHost(): LiveHost {
    const service = this;
    const random = this.deps.random ?? Math.random;
    return {
      deps: this.deps,
      get memory() {
        return service.memory;
      },
      session: () => {
        if (!service.current) throw new Error(LIVE_TEXT.noSession);
        return service.current;
      },
      // A pause, a finalize or a stop ends what an earlier command was still doing.
      alive: (id) => service.current?.id === id && !HALTED_STATUSES.has(service.current.status),
      post: (role, content, extra = {}) => {
        const message: LiveMessage = {
          ...extra,
          id: liveId("msg", service.host.now(), random),
          ts: service.host.now(),
          role,
          content,
        };
        service.current?.messages.push(message);
        service.publish();
        return message;
      },
      setStatus: (status: LiveStatus) => {
        if (!service.current) return;
        service.current.status = status;
        service.publish();
      },
      changed: () => service.publish(),
      newId: (prefix) => liveId(prefix, service.host.now(), random),
      now: () => service.deps.clock.now(),
      windowDetails: (id) => service.windowDetails(id),
      timeline: (type, outcome, note) => void service.noteTimeline(type, outcome, note),
    };
  }

  /** World-model writes never interrupt the session. */
  private async noteTimeline(type: string, outcome: string, note: string): Promise<void> {
    const primary = this.current?.primaryWindowId;
    if (!primary) return;
    const ts = this.host.now();
    try {
      await this.deps.world.ensureLoaded();
      const location = this.deps.world.findLocationByLastNativeWindowId(primary);
      if (!location) return;
      this.deps.world.appendTimeline({ ts, type, locationId: location.id, outcome, note });
    } catch (error) {
      this.deps.log?.(`Live Mode timeline note failed: ${errorText(error)}`);
    }
  }
}
