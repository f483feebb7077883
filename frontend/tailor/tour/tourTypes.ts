// The records of a product tour: its setup, its state as views show it, and the platform
// operations the tour service runs on.

import type { TimerApi } from "../../common/clock";
import type { MacroRecording } from "../../macros/macroRecording";
import type { RecorderStats } from "../../macros/macroRecorderService";
import type { TourImport } from "../import/tailorImportService";
import type { ImportReceipt } from "../import/importTypes";

export const TOUR_POLL_MS = 2500;
export const TOUR_FRAME_EVERY_MS = 30_000;
export const TOUR_MAX_FRAMES = 24;
export const TOUR_MAX_DESCRIBED_FRAMES = 12;
export const TOUR_MAX_SCENES = 200;
/** Speech restarts allowed within the restart window before narration stays off. */
export const TOUR_SPEECH_RESTARTS = 20;
export const TOUR_SPEECH_RESTART_WINDOW_MS = 60_000;
/** How long finishing waits for the recognizer's last phrase. */
export const TOUR_SPEECH_DRAIN_MS = 1500;
/** The recorder's owner name while a tour holds it. */
export const TOUR_RECORDER_OWNER = "tour";

export interface TourSetup {
  title: string;
  shareScreen: boolean;
  recordWindowIds: string[];
  narrate: boolean;
  describeScreens: boolean;
  localOnly: boolean;
}

export type TourStatus = "idle" | "recording" | "paused" | "finishing" | "finished" | "error";

export interface TourNarration {
  atMs: number;
  text: string;
  boundary?: boolean;
}

export interface TourSceneRecord {
  atMs: number;
  windowTitle: string;
  processName: string;
  summary?: string;
}

export interface TourResult {
  documentName: string;
  stepCount: number;
  processesFound: number;
  candidatesReady: number;
  recordingId?: string;
  recordingName?: string;
  describedScreens: number;
  receipt: ImportReceipt;
}

export interface TourState {
  status: TourStatus;
  title: string;
  startedAt: number;
  pausedMs: number;
  narration: TourNarration[];
  interim: string;
  listening: boolean;
  speechSupported: boolean;
  speechError?: string;
  /** Why the screen is not shared although the setup asked for it. */
  shareError?: string;
  scenes: TourSceneRecord[];
  frames: number;
  recordingActions: boolean;
  actionCount: number;
  sharing: boolean;
  setup: TourSetup | null;
  error?: string;
  result?: TourResult;
}

/** A window in front, as the native window list names it. */
export interface TourWindow {
  hwnd: number;
  title: string;
  processName: string;
}

export interface TourSpeechHandlers {
  onFinal(text: string): void;
  onInterim(text: string): void;
  /** The recognizer's error name, and its message when it has one. */
  onError(code: string | undefined, message?: string): void;
  onEnd(): void;
}

/** One recognizer; `start` may be called again after it ended. */
export interface TourSpeechSession {
  start(): void;
  stop(): void;
}

export interface TourSpeech {
  supported(): boolean;
  /** Null where the page has no recognition. */
  create(handlers: TourSpeechHandlers): TourSpeechSession | null;
}

/** The shared screen while sharing runs. */
export interface TourShare {
  /** The current frame as Base64 PNG at most 1024 pixels wide; null while the video has no size. */
  grab(): Promise<string | null>;
  stop(): void;
}

export interface TourRecorder {
  readonly state: string;
  startRecording(windowIds: readonly string[], owner: string): boolean;
  stopRecording(displayName: string, owner: string): MacroRecording | null;
  setPaused(paused: boolean): void;
  getStats(): Pick<RecorderStats, "total">;
}

export interface TourDependencies {
  now(): number;
  timers: TimerApi;
  speech: TourSpeech;
  /** The foreground window outside the app; null when unknown. */
  foreground(): Promise<TourWindow | null>;
  /** Base64 PNG of a native window at most 1024 pixels wide, or null. */
  captureWindow(hwnd: number): Promise<string | null>;
  shareScreen(): Promise<TourShare>;
  recorder: TourRecorder;
  saveRecording(recording: MacroRecording): void;
  /** Drops the media of a recording that was not saved. */
  dropRecording(recordingId: string): void;
  /** The vision model's answer for one screen. */
  describeScreen(prompt: string, imageBase64: string): Promise<string>;
  /** Whether the model that describes screens runs on this computer. */
  visionModelIsLocal(): boolean;
  /** The Tailor setting that lets cloud models see Tailor material. */
  cloudAllowed(): boolean;
  importTourDocument(tour: TourImport): Promise<ImportReceipt>;
}
