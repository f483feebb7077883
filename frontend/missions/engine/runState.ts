// The engine's private state of one run: cleared by every fresh start, kept across pauses.

import type { RunWindowIds } from "./windowIdPreparation";
import type { StepPrograms } from "./stepPrograms";
import type { BridgeRequest } from "../../workspaces/bridgeAccess";
import type { PhaseOutput } from "../../plan/planTypes";
import type { CaptureStats, ExecutionRecord, PendingCommand } from "../../plan/run";
import type { DialogInterventionRecord } from "../../plan/dialogs";
import type { PostState } from "../../plan/postState";
import type { StepVerdict } from "../../plan/verdicts";
import { emptyCaptureStats } from "./captureStats";
import type { ForEachItem } from "./forEachItems";
import type { BridgeDecisionRecord } from "./stepContext";

export const MISSION_REPAIRS_PER_RUN = 3;
export const DIALOG_LLM_CALLS_PER_RUN = 8;
export const DIALOG_INTERVENTIONS_PER_RUN = 12;

/** Where a forEach phase stands: the list read when the phase was first entered and the item it is on. */
export interface ForEachPosition {
  phaseId: string;
  items: ForEachItem[];
  itemIndex: number;
}

export class RunState {
  /** Storage key → capture; the placeholder source. */
  readonly captures = new Map<string, PhaseOutput>();
  readonly stepVerdicts = new Map<string, StepVerdict>();
  readonly phaseVerdicts = new Map<string, StepVerdict>();
  readonly grantedPhases = new Set<string>();
  readonly announcedTakeovers = new Set<string>();
  readonly executions = new Map<string, ExecutionRecord>();
  readonly bridgeDecisions = new Map<string, BridgeDecisionRecord>();
  readonly dialogRecords = new Map<string, DialogInterventionRecord[]>();
  /** Steps a dialog guard bound to a dialog's window: kept here, never written into the plan. */
  readonly dialogBindings = new Map<string, string>();
  /** The window ids this run's preparation gave steps (by phase and step): the plan keeps its own. */
  windowIds: RunWindowIds = new Map();
  /** The program each host step acts on, read from the plan as the run began ("" for none known). */
  stepPrograms: StepPrograms = new Map();
  readonly postStates = new Map<string, PostState>();
  /** Commands the user approved, by step id: each runs once with exactly this text. */
  readonly approvedCommands = new Map<string, string>();
  captureStats: CaptureStats = emptyCaptureStats();
  /** Skip phase pressed in the current phase; cleared when that phase ends. */
  skipRestOfPhase = false;
  runCompleteEmitted = false;
  startedAt: number | null = null;
  missionRepairsLeft = MISSION_REPAIRS_PER_RUN;
  dialogBudget = { llmCallsLeft: DIALOG_LLM_CALLS_PER_RUN };
  dialogInterventionsLeft = DIALOG_INTERVENTIONS_PER_RUN;
  pendingBridgeRequest: BridgeRequest | null = null;
  /** The command a repaired re-dispatch stopped at, for the pause that follows. */
  pausedCommand: PendingCommand | null = null;
  /** The workspace whose run context this run began, if any. */
  contextWorkspace: string | null = null;
  stepsRun = 0;
  inForEach = false;
  /** The forEach phase under way; its step is the engine's step index. */
  forEachLoop: ForEachPosition | null = null;
}
