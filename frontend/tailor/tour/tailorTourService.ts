// A narrated product tour: what was said or typed, which windows were in front, screenshots the
// vision model may describe, and the clicks and typing recorded as a macro, finished into one
// tour document in the Tours collection.

import { errorText } from "../../common/errorText";
import { ListenerSet } from "../../common/listenerSet";
import { WithReplaceableDependencies } from "../../common/replaceableDependencies";
import type { MacroRecording } from "../../macros/macroRecording";
import { describedSteps } from "../compose/macroDocument";
import { type TourAction, tourDocument } from "../compose/tourDocument";
import { type TourFrame, frameContext, framesToDescribe, keepFrame } from "./tourFrames";
import {
  LOCAL_ONLY_UNDESCRIBED,
  SHARED_SCREEN_TITLE,
  SPEECH_KEEPS_STOPPING,
  SPEECH_NOT_HERE,
  TOUR_ALREADY_RECORDING,
  TOUR_NOT_RECORDING,
  isOwnWindow,
  screenPrompt,
  shareUnavailable,
  speechErrorText,
} from "./tourTexts";
import {
  TOUR_FRAME_EVERY_MS,
  TOUR_MAX_SCENES,
  TOUR_POLL_MS,
  TOUR_RECORDER_OWNER,
  TOUR_SPEECH_DRAIN_MS,
  TOUR_SPEECH_RESTARTS,
  TOUR_SPEECH_RESTART_WINDOW_MS,
  type TourDependencies,
  type TourResult,
  type TourSceneRecord,
  type TourSetup,
  type TourShare,
  type TourSpeechSession,
  type TourState,
  type TourWindow,
} from "./tourTypes";

const WINDOW_TITLE_CHARS = 60;

const idleState = (speechSupported: boolean): TourState => ({
  status: "idle",
  title: "",
  startedAt: 0,
  pausedMs: 0,
  narration: [],
  interim: "",
  listening: false,
  speechSupported,
  scenes: [],
  frames: 0,
  recordingActions: false,
  actionCount: 0,
  sharing: false,
  setup: null,
});

const dayText = (ms: number) => {
  const date = new Date(ms);
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
};

export class TailorTourService extends WithReplaceableDependencies<TourDependencies> {
  private state: TourState;
  private readonly listeners = new ListenerSet<TourState>();
  private frames: TourFrame[] = [];
  private pendingBoundary = false;
  private lastWindow: TourWindow | null = null;
  private lastFrameAt: number | null = null;
  private speechRestarts: number[] = [];
  private pausedAt: number | null = null;
  private pollTimer: unknown = null;
  private polling = false;
  private speechSession: TourSpeechSession | null = null;
  /** Whether an ending recognizer is started again. */
  private speechWanted = false;
  private drainDone: (() => void) | null = null;
  private share: TourShare | null = null;
  /** Counts tours, so late answers of an ended one change nothing. */
  private generation = 0;

  constructor(defaults: TourDependencies) {
    super(defaults);
    this.state = idleState(false);
  }

  subscribe = (listener: (state: TourState) => void): (() => void) =>
    this.listeners.subscribeWithCurrent(listener, this.state);

  getState = (): TourState => this.state;

  isActive(): boolean {
    const { status } = this.state;
    return status === "recording" || status === "paused" || status === "finishing";
  }

  /** Tour time so far: a running clock for the views, standing still while paused. */
  elapsedMs = (): number => (this.state.status === "idle" ? 0 : this.tourTime());

  speechAvailable(): boolean {
    return this.deps.speech.supported();
  }

  async start(setup: TourSetup): Promise<void> {
    if (this.isActive()) throw new Error(TOUR_ALREADY_RECORDING);
    const generation = ++this.generation;
    this.frames = [];
    this.pendingBoundary = false;
    this.lastWindow = null;
    this.lastFrameAt = null;
    this.speechRestarts = [];
    this.pausedAt = null;
    const speechSupported = this.speechAvailable();
    this.update({
      ...idleState(speechSupported),
      status: "recording",
      title: setup.title.trim(),
      startedAt: this.deps.now(),
      setup: { ...setup, recordWindowIds: [...setup.recordWindowIds] },
    });
    if (setup.shareScreen) await this.startSharing(generation);
    if (generation !== this.generation) return;
    const recorded = setup.recordWindowIds.filter((id) => id.startsWith("native_"));
    if (recorded.length && this.deps.recorder.state !== "recording") {
      let started = false;
      try {
        started = this.deps.recorder.startRecording(recorded, TOUR_RECORDER_OWNER);
      } catch {
        started = false;
      }
      this.update({ recordingActions: started });
    }
    if (setup.narrate) this.startSpeech();
    this.schedulePoll(generation, 0);
  }

  addNote(text: string): void {
    this.appendNarration(text, true);
  }

  markStep(): void {
    if (this.state.status === "recording" || this.state.status === "paused") this.pendingBoundary = true;
  }

  pause(): void {
    if (this.state.status !== "recording") return;
    this.pausedAt = this.deps.now();
    this.stopSpeech();
    this.update({ status: "paused", listening: false, interim: "" });
    if (this.state.recordingActions) this.quietly(() => this.deps.recorder.setPaused(true));
  }

  resume(): void {
    if (this.state.status !== "paused" || this.pausedAt === null) return;
    const pausedMs = this.state.pausedMs + (this.deps.now() - this.pausedAt);
    this.pausedAt = null;
    this.speechRestarts = [];
    this.update({ status: "recording", pausedMs, speechError: undefined });
    if (this.state.setup?.narrate) this.startSpeech();
    if (this.state.recordingActions) this.quietly(() => this.deps.recorder.setPaused(false));
  }

  async finish(): Promise<TourResult> {
    if (this.state.status !== "recording" && this.state.status !== "paused") throw new Error(TOUR_NOT_RECORDING);
    if (this.state.status === "paused") this.resume();
    const durationMs = this.tourTime();
    this.update({ status: "finishing" });
    try {
      await this.drainSpeech();
      this.stopCapture();
      const result = await this.compose(durationMs);
      this.update({ status: "finished", result });
      return result;
    } catch (error) {
      this.update({ status: "error", error: errorText(error) });
      throw error;
    }
  }

  discard(): void {
    if (this.state.recordingActions) {
      this.quietly(() => {
        const recording = this.deps.recorder.stopRecording("discarded tour", TOUR_RECORDER_OWNER);
        if (recording) this.deps.dropRecording(recording.recordingId);
      });
    }
    this.stopCapture();
    this.frames = [];
    this.generation++;
    this.update(idleState(this.speechAvailable()));
  }

  reset(): void {
    if (this.isActive()) return;
    this.frames = [];
    this.update(idleState(this.speechAvailable()));
  }

  // ---- time and state

  /** Time since the start minus the paused time, a pause in progress included. */
  private tourTime(): number {
    const now = this.deps.now();
    const pausing = this.pausedAt === null ? 0 : now - this.pausedAt;
    return Math.max(0, now - this.state.startedAt - this.state.pausedMs - pausing);
  }

  private update(change: Partial<TourState>): void {
    this.state = { ...this.state, ...change };
    this.listeners.notify(this.state);
  }

  private quietly(operation: () => void): void {
    try {
      operation();
    } catch {
      // Recorder trouble never stops the tour: it continues with what it has.
    }
  }

  private appendNarration(text: string, typed: boolean): void {
    const { status } = this.state;
    if (status !== "recording" && status !== "paused" && status !== "finishing") return;
    const said = text.trim();
    if (!said) return;
    const boundary = this.pendingBoundary;
    this.pendingBoundary = false;
    const segment = { atMs: this.tourTime(), text: typed ? `(note) ${said}` : said, ...(boundary ? { boundary } : {}) };
    this.update({ narration: [...this.state.narration, segment], interim: "" });
  }

  // ---- speech

  private startSpeech(): void {
    if (!this.speechAvailable()) {
      this.update({ speechError: SPEECH_NOT_HERE });
      return;
    }
    this.speechWanted = true;
    if (!this.speechSession) {
      const generation = this.generation;
      const live = () => generation === this.generation;
      this.speechSession = this.deps.speech.create({
        onFinal: (text) => live() && this.appendNarration(text, false),
        onInterim: (interim) => live() && this.isActive() && this.update({ interim }),
        onError: (code) => {
          const text = live() ? speechErrorText(code) : null;
          if (text) this.update({ speechError: text });
        },
        onEnd: () => live() && this.speechEnded(),
      });
    }
    if (!this.speechSession) {
      this.update({ speechError: SPEECH_NOT_HERE });
      return;
    }
    try {
      this.speechSession.start();
      this.update({ listening: true });
    } catch (error) {
      this.speechWanted = false;
      this.update({ listening: false, speechError: errorText(error) });
    }
  }

  private speechEnded(): void {
    this.update({ listening: false });
    if (this.drainDone) {
      this.drainDone();
      return;
    }
    if (!this.speechWanted || this.state.status !== "recording") return;
    const now = this.deps.now();
    this.speechRestarts = this.speechRestarts.filter((at) => now - at < TOUR_SPEECH_RESTART_WINDOW_MS);
    if (this.speechRestarts.length >= TOUR_SPEECH_RESTARTS) {
      this.speechWanted = false;
      this.update({ speechError: SPEECH_KEEPS_STOPPING });
      return;
    }
    this.speechRestarts.push(now);
    this.startSpeech();
  }

  private stopSpeech(): void {
    this.speechWanted = false;
    if (this.speechSession && this.state.listening) this.quietly(() => this.speechSession?.stop());
  }

  /** Stops the recognizer and waits for its end (its last phrase), not longer than the drain time. */
  private async drainSpeech(): Promise<void> {
    if (!this.speechSession || !this.state.listening) {
      this.stopSpeech();
      return;
    }
    await new Promise<void>((resolve) => {
      const timer = this.deps.timers.setTimeout(() => done(), TOUR_SPEECH_DRAIN_MS);
      const done = () => {
        this.deps.timers.clearTimeout(timer);
        this.drainDone = null;
        resolve();
      };
      this.drainDone = done;
      this.stopSpeech();
    });
  }

  // ---- screen sharing and frames

  private async startSharing(generation: number): Promise<void> {
    try {
      const share = await this.deps.shareScreen();
      if (generation !== this.generation) {
        share.stop();
        return;
      }
      this.share = share;
      this.update({ sharing: true });
    } catch (error) {
      if (generation === this.generation)
        this.update({ sharing: false, shareError: shareUnavailable(errorText(error)) });
    }
  }

  private async grabFrame(generation: number, source: () => Promise<string | null>): Promise<void> {
    const atMs = this.tourTime();
    this.lastFrameAt = atMs;
    const png = await source().catch(() => null);
    if (!png || generation !== this.generation) return;
    keepFrame(this.frames, { atMs, png });
    this.update({ frames: this.frames.length });
  }

  private stopCapture(): void {
    this.deps.timers.clearTimeout(this.pollTimer);
    this.pollTimer = null;
    this.stopSpeech();
    this.speechSession = null;
    if (this.share) this.quietly(() => this.share?.stop());
    this.share = null;
    if (this.state.sharing) this.update({ sharing: false });
  }

  // ---- polling

  private schedulePoll(generation: number, ms: number): void {
    this.pollTimer = this.deps.timers.setTimeout(() => {
      if (generation !== this.generation || !this.isActive()) return;
      this.schedulePoll(generation, TOUR_POLL_MS);
      void this.poll(generation);
    }, ms);
  }

  private async poll(generation: number): Promise<void> {
    if (this.polling || this.state.status !== "recording") return;
    this.polling = true;
    try {
      await this.pollOnce(generation);
    } finally {
      this.polling = false;
    }
  }

  private async pollOnce(generation: number): Promise<void> {
    const describe = this.state.setup?.describeScreens === true;
    const window = await this.deps.foreground().catch(() => null);
    if (generation !== this.generation || this.state.status !== "recording") return;
    const changed = window && (window.hwnd !== this.lastWindow?.hwnd || window.title !== this.lastWindow?.title);
    if (window && changed && !isOwnWindow(window)) {
      this.lastWindow = window;
      this.addScene({ atMs: this.tourTime(), windowTitle: window.title, processName: window.processName });
      if (describe) await this.grabFrame(generation, () => this.deps.captureWindow(window.hwnd));
    } else if (this.share && !this.state.scenes.length) {
      this.addScene({ atMs: this.tourTime(), windowTitle: SHARED_SCREEN_TITLE, processName: "" });
    }
    if (generation !== this.generation || this.state.status !== "recording") return;
    if (describe && (this.lastFrameAt === null || this.tourTime() - this.lastFrameAt >= TOUR_FRAME_EVERY_MS)) {
      const share = this.share;
      const last = this.lastWindow;
      if (share) await this.grabFrame(generation, () => share.grab());
      else if (last) await this.grabFrame(generation, () => this.deps.captureWindow(last.hwnd));
    }
    if (generation !== this.generation || !this.state.recordingActions) return;
    try {
      this.update({ actionCount: this.deps.recorder.getStats().total });
    } catch {
      // The count stays as it was.
    }
  }

  private addScene(scene: TourSceneRecord): void {
    this.update({ scenes: [...this.state.scenes, scene].slice(-TOUR_MAX_SCENES) });
  }

  // ---- finishing

  private async compose(durationMs: number): Promise<TourResult> {
    const setup = this.state.setup;
    const title = setup?.title.trim() || `Tour ${dayText(this.state.startedAt)}`;
    const recording = this.stopRecording(title);
    const actions = recording ? actionsOf(recording) : [];
    const { described, undescribed } = await this.describeFrames(setup);
    const scenes = [...this.state.scenes].sort((a, b) => a.atMs - b.atMs);
    this.update({ scenes });
    const narration = this.state.narration;
    const document = tourDocument({
      title,
      startedAt: this.state.startedAt,
      durationMs,
      narration,
      scenes: scenes.map((s) => ({
        atMs: s.atMs,
        windowTitle: s.windowTitle,
        process: s.processName,
        summary: s.summary,
      })),
      actions,
      ...(recording ? { recordingName: recording.displayName } : {}),
    });
    const detail =
      `tour · ${Math.round(durationMs / 1000)}s · ${narration.length} spoken/typed chunks · ` +
      `${scenes.length} screens · ${actions.length} actions` +
      (described ? ` · ${described} described` : "") +
      (undescribed ? LOCAL_ONLY_UNDESCRIBED : "");
    const receipt = await this.deps.importTourDocument({
      title,
      markdown: document.markdown,
      localOnly: setup?.localOnly === true,
      detail,
      ...(recording ? { recordingId: recording.recordingId } : {}),
    });
    return {
      documentName: `${title}.md`,
      stepCount: document.stepCount,
      processesFound: receipt.processesFound ?? 0,
      candidatesReady: receipt.candidatesReady ?? 0,
      ...(recording ? { recordingId: recording.recordingId, recordingName: recording.displayName } : {}),
      describedScreens: described,
      receipt,
    };
  }

  /** The saved recording; an empty one is dropped and none is answered. */
  private stopRecording(title: string): MacroRecording | null {
    if (!this.state.recordingActions) return null;
    let recording: MacroRecording | null = null;
    this.quietly(() => {
      recording = this.deps.recorder.stopRecording(`Tour · ${title}`, TOUR_RECORDER_OWNER);
    });
    const stopped = recording as MacroRecording | null;
    if (!stopped) return null;
    if (!stopped.steps.length) {
      this.quietly(() => this.deps.dropRecording(stopped.recordingId));
      return null;
    }
    this.deps.saveRecording(stopped);
    this.update({ actionCount: stopped.steps.length });
    return stopped;
  }

  /**
   * Screens go to the vision model only where that may see them: a local-only tour, or Tailor with
   * cloud models off, is described by a local model or not at all.
   */
  private async describeFrames(setup: TourSetup | null): Promise<{ described: number; undescribed: boolean }> {
    const frames = this.frames;
    this.frames = [];
    if (!setup?.describeScreens || !frames.length) return { described: 0, undescribed: false };
    const confined = setup.localOnly || !this.deps.cloudAllowed();
    if (confined && !this.deps.visionModelIsLocal()) return { described: 0, undescribed: true };
    let described = 0;
    const scenes = [...this.state.scenes];
    for (const frame of framesToDescribe(frames)) {
      let summary: string;
      try {
        summary = (
          await this.deps.describeScreen(screenPrompt(frameContext(frame, this.state.narration)), frame.png)
        ).trim();
      } catch {
        break;
      }
      if (!summary) continue;
      described++;
      const at = latestSceneIndex(scenes, frame.atMs);
      const scene = at >= 0 ? scenes[at] : undefined;
      if (scene && !scene.summary) scenes[at] = { ...scene, summary };
      else
        scenes.push({
          atMs: frame.atMs,
          windowTitle: scene?.windowTitle ?? "",
          processName: scene?.processName ?? "",
          summary,
        });
    }
    this.update({ scenes });
    return { described, undescribed: false };
  }
}

function latestSceneIndex(scenes: readonly TourSceneRecord[], atMs: number): number {
  let found = -1;
  scenes.forEach((scene, index) => {
    if (scene.atMs <= atMs && (found < 0 || scene.atMs >= scenes[found].atMs)) found = index;
  });
  return found;
}

function actionsOf(recording: MacroRecording): TourAction[] {
  const titles = new Map(recording.windows.map((w) => [w.recordedId, w.titleSnapshot]));
  return describedSteps(recording).map(({ step, description }) => {
    const title = titles.get(step.recordedWindowId ?? "")?.trim();
    return {
      atMs: step.tOffsetMs,
      description: title ? `${description} in ${title.slice(0, WINDOW_TITLE_CHARS)}` : description,
    };
  });
}
