// What Live Mode borrows from the services around it, as the narrow shapes it calls. The
// composition hands the real desktop service, recorder, post-state capture, world model, verdict
// log, model service, macro library and polish step; tests hand fakes.

import type { Actor } from "../../desktop/dispatchGate";
import type { Clock, TimerApi } from "../../common/clock";
import type { ClickTarget, TargetIdentity } from "../../desktop/actionTargets";
import type { DesktopSession } from "../../desktop/desktopSessions";
import type { ElementMatch } from "../../desktop/elementLocator";
import type { ActionResult } from "../../desktop/nativeActions";
import type { TrackedWindow } from "../../desktop/windowRegistry";
import type { RecorderState, RecorderStats } from "../../macros/macroRecorderService";
import type { MacroRecording, MacroWindowRole } from "../../macros/macroRecording";
import type { GenerateOptions, LlmTask } from "../../models/llmService";
import type { StepVerifySpec } from "../../plan/planTypes";
import type { PostState } from "../../plan/postState";
import type { VerdictLogEntry } from "../../plan/verdicts";
import type { WorldLocation, WorldTimelineEntry } from "../../worldModel/worldState";
import type { LiveSessionStore } from "./liveSessionStore";

export interface LiveDesktop {
  /** The tracked windows (desktop sessions); workspace pages carry scope "environment". */
  getAllSessionsSync(): DesktopSession[];
  getNativeWindowsSnapshot(): TrackedWindow[];
  getVirtualWindows(): TrackedWindow[];
  focusWindow(windowId: string): Promise<void>;
  captureWindowFrameBase64Png(windowId: string, maxWidth?: number): Promise<string | null>;
  executeAction(action: string, params: Record<string, unknown>, actor: Actor): Promise<ActionResult>;
  resolveElementAnchor(hwnd: number, anchor: Record<string, unknown>): Promise<ElementMatch | null>;
  /** What a click with these params would press, read with the window in front. */
  elementUnderClick(windowId: string, params: Record<string, unknown>): Promise<ClickTarget | null>;
  /** The control holding the window's keyboard focus, read with the window in front. */
  focusedElement(windowId: string): Promise<TargetIdentity | null>;
}

export interface LiveRecorder {
  readonly state: RecorderState;
  setDefaultDelayMs(value: number): void;
  /** Starting and stopping the recording starts and stops the native input capture with it. */
  startRecording(windowIds: readonly string[], owner: string): boolean;
  stopRecording(displayName: string, owner: string): MacroRecording | null;
  setPaused(paused: boolean): void;
  getStats(): RecorderStats;
  subscribe(listener: () => void): () => void;
}

export interface LivePostState {
  snapshotPreStep(): Promise<void>;
  capture(windowId: string): Promise<PostState | null>;
}

export interface LiveWorld {
  ensureLoaded(): Promise<unknown>;
  findLocationByLastNativeWindowId(windowId: string): WorldLocation | undefined;
  appendTimeline(entry: WorldTimelineEntry): void;
  recordLocationElements(
    locationId: string,
    elements: { automationId?: string; name?: string; controlType?: string; frameworkId?: string }[],
  ): void;
}

export interface LiveModel {
  generateContent(prompt: string, task: LlmTask, options?: GenerateOptions): Promise<string>;
}

/** The polish step's overrides, by step number before polishing. */
export interface LivePolishOverrides {
  verifyBySeq?: Map<number, StepVerifySpec>;
  approvalSeqs?: Set<number>;
  intentBySeq?: Map<number, string>;
}

export interface LivePolishResult {
  recording: MacroRecording;
  summary: string;
  removedSteps: number;
  mergedSteps: number;
  inferredRoles: { recordedId: string; role: MacroWindowRole }[];
  risks: string[];
  /** New step number to where it came from. */
  stepLineage: Map<number, { originalSeq: number; mergedFrom: number }>;
}

export interface LivePolish {
  polish(recording: MacroRecording, name: string, transcript: string, overrides: LivePolishOverrides): LivePolishResult;
}

export interface LiveModeDeps {
  desktop: LiveDesktop;
  recorder: LiveRecorder;
  postState: LivePostState;
  world: LiveWorld;
  verdictLog: { append(entry: VerdictLogEntry): void };
  model: LiveModel;
  macros: {
    saveRecording(recording: MacroRecording): void;
    /** Removes the thumbnails of a recording that was never saved. */
    discardUnsavedMedia?(recordingId: string): void;
  };
  polish: LivePolish;
  store: LiveSessionStore;
  clock: Clock;
  timers: TimerApi;
  random?: () => number;
  /** The page's monotonic clock, for elapsed times; the wall clock when absent. */
  monotonicNow?: () => number;
  /** Local date and time for names the service makes. */
  localDateTime?: (ms: number) => string;
  /** Where failures that never reach the user go (a failed capture start). */
  log?: (message: string) => void;
}
