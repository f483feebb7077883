// What the Tailor panel acts through: the organisation model, the import service, the mission
// candidates, and the analysis loaded on first use. Tests hand in fakes of these shapes.

import type { TailorImportService } from "../import/tailorImportService";
import type { MissionCandidateService } from "../candidates/missionCandidateService";
import type { OrgModelService } from "../orgModel/orgModelService";
import type { TailorAnalysis } from "../analysis/analysisTypes";
import type { OpenWindow } from "../candidates/surfaceBinding";
import type { DesktopWorldState } from "../../worldModel/worldState";
import type { TimerApi } from "../../common/clock";
import type { TailorNative } from "../native/tailorNative";
import type { PanelWalkthrough } from "./walk/walkPort";
import type { TailorTourService } from "../tour/tailorTourService";
import type { RecognitionFactory } from "../../ui/dictation";
import type { CandidateActionPorts } from "./candidateActions";
import type { FrameScheduler } from "./coalescedSubscribe";

export type PanelOrgModel = Pick<
  OrgModelService,
  "ensureLoaded" | "getState" | "subscribe" | "resolveContradiction" | "contradictionNote"
>;

export type PanelImport = Pick<
  TailorImportService,
  | "onDropPaths"
  | "importPaths"
  | "pickAndImport"
  | "importFiles"
  | "importPastedText"
  | "importNote"
  | "syncUsageCollection"
  | "usagePreview"
  | "setLearnFromUse"
  | "deleteCollection"
  | "resync"
  | "updateCollection"
  | "cancel"
  | "subscribe"
  | "getProgress"
  | "readDocumentText"
>;

export type PanelCandidates = Pick<
  MissionCandidateService,
  | "ensureLoaded"
  | "list"
  | "subscribe"
  | "dismiss"
  | "restore"
  | "editGoalText"
  | "promotionGate"
  | "bindSurface"
  | "get"
  | "update"
  | "markPromoted"
>;

/** The part of the analysis the header drives. */
export type PanelAnalysis = Pick<TailorAnalysis, "synthesizeNow" | "isRunning" | "estimate" | "analyze">;

/** The frame's roads out of the panel. */
export interface TailorPanelCallbacks {
  /** Loads a compiled candidate's mission-history entry into the Define view. */
  onOpenInDefine?(historyEntryId: string): void;
  onRunPlan?(historyEntryId: string): void;
  /** Opens the frame's scheduler with that entry's plan. */
  onSchedule?(historyEntryId: string): void;
  /** Shows the Skills view, with the reason when one is given. */
  onOpenSkills?(reason?: string): void;
}

export interface TailorPanelServices {
  orgModel: PanelOrgModel;
  imports: PanelImport;
  candidates: PanelCandidates;
  loadAnalysis: () => Promise<PanelAnalysis>;
  storage: () => Storage | undefined;
  /** Whether the desktop shell's native pickers and drops are there. */
  isShell: () => boolean;
  timers: TimerApi;
  /** Reveals or opens a document's source file. */
  files: Pick<TailorNative, "revealPath" | "openPath">;
  /** The tracked windows candidates are bound to; without it the pickers offer none. */
  desktop?: PanelDesktop;
  /** Walks a candidate in the walkthrough dialog; without it Walk it stays disabled. */
  walkthrough?: PanelWalkthrough;
  /** The product tour; without it "Show it" is not offered. */
  tour?: PanelTour;
  /** Dictation for told notes; the page's own recognition by default. */
  recognition?: RecognitionFactory;
  /** What compiling, dry runs and promotions act through; without it the card offers only binding and edits. */
  actions?: CandidateActionPorts;
  /** Draws a burst of model and import changes once per turn; without it each change draws. */
  frame?: FrameScheduler;
}

export type PanelTourService = Pick<
  TailorTourService,
  | "subscribe"
  | "getState"
  | "isActive"
  | "elapsedMs"
  | "speechAvailable"
  | "start"
  | "addNote"
  | "markStep"
  | "pause"
  | "resume"
  | "finish"
  | "discard"
  | "reset"
>;

export interface PanelTour {
  /** The tour service, a chunk of its own loaded on first use. */
  load(): Promise<PanelTourService>;
  /** Whether the clicks and typing of native windows can be recorded (the desktop shell on Windows). */
  recordsWindows(): boolean;
  /** The windows of the active tracking sessions, which a tour can record. */
  trackedWindows(): readonly OpenWindow[];
  subscribeTracked(listener: () => void): () => void;
  /** The Tailor setting that captures and describes screens. */
  describeScreens(): boolean;
  setDescribeScreens(on: boolean): void;
  now(): number;
}

export interface PanelDesktop {
  windows(): readonly OpenWindow[];
  world(): Pick<DesktopWorldState, "locations" | "entities">;
  subscribe(listener: () => void): () => void;
  /** Re-reads the native window list; called once as the panel opens. */
  refresh(): Promise<unknown>;
  /** Tracks the window unless it is tracked already, as Desktop Control's Track does; throws the refusal. */
  track(windowId: string): Promise<void>;
}
