// What the Tailor panel acts through: the organisation model, the import service, the mission
// candidates, and the analysis loaded on first use. Tests hand in fakes of these shapes.

import type { TailorImportService } from "../../tailor/import/tailorImportService";
import type { MissionCandidateService } from "../../tailor/candidates/missionCandidateService";
import type { OrgModelService } from "../../tailor/orgModel/orgModelService";
import type { TailorAnalysis } from "../../tailor/analysis/analysisTypes";
import type { OpenWindow } from "../../tailor/candidates/surfaceBinding";
import type { DesktopWorldState } from "../../worldModel/worldState";
import type { TimerApi } from "../../common/clock";
import type { TailorNative } from "../../tailor/native/tailorNative";
import type { FrameScheduler } from "./coalescedSubscribe";

export type PanelOrgModel = Pick<OrgModelService, "ensureLoaded" | "getState" | "subscribe" | "resolveContradiction">;

export type PanelImport = Pick<
  TailorImportService,
  | "onDropPaths"
  | "importPaths"
  | "pickAndImport"
  | "importFiles"
  | "importPastedText"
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
  "ensureLoaded" | "list" | "subscribe" | "dismiss" | "restore" | "editGoalText" | "promotionGate" | "bindSurface"
>;

/** The part of the analysis the header drives. */
export type PanelAnalysis = Pick<TailorAnalysis, "synthesizeNow" | "isRunning" | "estimate" | "analyze">;

/** The frame's roads out of the panel. */
export interface TailorPanelCallbacks {
  /** Loads a compiled candidate's mission-history entry into the Define view. */
  onOpenInDefine?(historyEntryId: string): void;
  onRunPlan?(historyEntryId: string): void;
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
  /** Draws a burst of model and import changes once per turn; without it each change draws. */
  frame?: FrameScheduler;
}

export interface PanelDesktop {
  windows(): readonly OpenWindow[];
  world(): Pick<DesktopWorldState, "locations" | "entities">;
  subscribe(listener: () => void): () => void;
  /** Re-reads the native window list; called once as the panel opens. */
  refresh(): Promise<unknown>;
}
