// What the Macros view is given: the library, the recorder, the desktop and world model it reads,
// the engine it loads plans into, and the replay, queue and schedule it hands work to. The last three
// are optional: without one, its controls are not offered.

import type { SaveAnswer } from "../../ui/saveTextFile";
import type { MacroStorageService } from "../macroStorageService";
import type { MacroRecorderService } from "../macroRecorderService";
import type { MacroRecording } from "../macroRecording";
import type { ImportFile, MacroImportRead } from "../macroImportRead";
import type { WindowMapDeps, WindowMapSession, WindowResolution } from "../macroWindowMap";
import type { DryRunDeps } from "../macroDryRun";
import type { MultiWindowMissionPlan } from "../../plan/planTypes";
import type { RunTrace, WorkflowEngineState } from "../../plan/run";
import type { WorldAnchor } from "../../worldModel/desktopWorldModelService";

export const MACROS_RECORDER_OWNER = "macros";

export type MacrosViewStorage = Pick<
  MacroStorageService,
  | "subscribe"
  | "getSnapshot"
  | "upsertRecording"
  | "deleteRecording"
  | "importRead"
  | "exportJson"
  | "exportJsonWithMedia"
  | "hydrateFromStoreFile"
>;

export type MacrosViewRecorder = Pick<
  MacroRecorderService,
  | "subscribe"
  | "state"
  | "paused"
  | "owner"
  | "defaultDelayMs"
  | "getStats"
  | "getScopeWindowIds"
  | "setDefaultDelayMs"
  | "setPaused"
  | "startRecording"
  | "stopRecording"
>;

export interface MacrosViewSession extends WindowMapSession {
  id: string;
}

export interface MacrosViewDesktop extends Pick<DryRunDeps, "probeElementState"> {
  /** The tracked control sessions. */
  getAllSessionsSync(): MacrosViewSession[];
  subscribe(listener: () => void): () => void;
  refreshNativeWindows(): Promise<unknown>;
  getNativeWindowsSnapshot(): { id: string }[];
}

export interface MacrosViewWorld extends Pick<
  WindowMapDeps["world"],
  "getAnchorForFingerprint" | "rankResolutionMethods"
> {
  getAnchorForNativeWindowId(id: string): WorldAnchor;
}

/** A replay's inputs, as the replay panel collects them. */
export interface MacroReplayOptions {
  windowMap: Record<string, string>;
  resolutions: WindowResolution[];
  speed: number;
  parameterValues: Record<string, string>;
  secretValues: Record<string, string>;
  credentialTakeover: boolean;
  heal: boolean;
}

export interface MacroReplayHeal {
  stepId: string;
  seq: number;
  [key: string]: unknown;
}

export interface MacroReplayResult {
  trace: RunTrace | null;
  verdicts: readonly { stepId: string; outcome: string }[];
  heal: { recordingId: string; heals: MacroReplayHeal[]; tokens: number } | null;
  /** The replay's closing line, counted by the replay service; null when the run did not finish. */
  message: string | null;
}

export interface MacroReplayPort {
  /** Loads and starts the replay plan; settles when its run ends. */
  startReplay(recording: MacroRecording, options: MacroReplayOptions): Promise<MacroReplayResult>;
  /** The accepted heals as a new revision of the recording. */
  applyHealsToRecording(recording: MacroRecording, heals: MacroReplayHeal[]): MacroRecording;
}

export interface MacroQueueOptions {
  speedMultiplier?: number;
  windowMap?: Record<string, string>;
  parameterValues?: Record<string, string>;
}

export interface MacroQueuePort {
  enqueueMacro(recordingId: string, label: string, macroOptions: MacroQueueOptions): unknown;
  enqueuePlan(plan: MultiWindowMissionPlan, label?: string): unknown;
}

export interface MacroScheduleRequest {
  goal: string;
  windowMap: Record<string, string>;
  parameterValues: Record<string, string>;
}

export interface MacrosViewServices {
  storage: MacrosViewStorage;
  /** Reads an import file, parses it and reads its recordings, off the page's thread where it can. */
  readImport: (file: ImportFile | Blob) => Promise<MacroImportRead>;
  recorder: MacrosViewRecorder;
  media: {
    deleteMediaForRecording(recordingId: string): void;
    loadThumbnailDataUrl(ref: string): Promise<string | null>;
  };
  osCapture: {
    /** Whether native input hooks exist here. */
    available(): boolean;
    stopMacroOsCapture(): Promise<void>;
    /** Calls the listener whenever a capture start fails. */
    subscribeFailures(listener: () => void): () => void;
  };
  desktop: MacrosViewDesktop;
  world: MacrosViewWorld;
  adaptiveResolution: () => boolean;
  isShell: () => boolean;
  engine: {
    getState(): WorkflowEngineState;
    subscribe(listener: (state: WorkflowEngineState) => void): () => void;
    loadPlan(plan: MultiWindowMissionPlan): void;
    loadPlanAndStart(plan: MultiWindowMissionPlan): Promise<void>;
  };
  now: () => number;
  /** Writes a file into the downloads folder; answers the name written or why nothing was. */
  saveFile: (name: string, text: string) => Promise<SaveAnswer>;
  runReportJson: () => string;
  lastRun: { getLastCompletedRun(): { trace: { planId: string } } | null };
  replay?: MacroReplayPort;
  queue?: MacroQueuePort;
  /** Creates the history entry for the recording and opens the schedule flow. */
  scheduleMacro?: (recording: MacroRecording, request: MacroScheduleRequest) => void | Promise<void>;
  openSkills?: () => void;
}
