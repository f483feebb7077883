// What the Define view and the plan dock are given besides the engine. Every member is optional:
// the view shows nothing for an absent one (no Enhance without a goal refiner, no banner without
// its source). The composition module wires the real services.

import type { CompileActivity } from "./compileActivity";
import type { TailorCandidatesLink } from "./TailorCandidatesBanner";
import type { ComponentType } from "react";
import type { WorldTimelineEntry } from "../../../worldModel/worldState";
import type { ExecutionTarget, MultiWindowMissionPlan } from "../../../plan/planTypes";
import type { ScoutIntentMatch } from "../../../plan/scoutIntents";
import type { PlanRecording } from "./planEditor/planRecording";
import type { VaultKeyEntry } from "./planEditor/variables";
import type { WindowFixSource } from "./planDock/fixWindows";
import type { RunWaitSource } from "./planDock/RunWaitBar";
import type { SkillSuggestionSource } from "./skillSuggestion";

export type CompileStage = "research" | "inject" | "plan";

/** One progress report of the compiler. */
export interface CompileProgressEvent {
  phase: CompileStage;
  headline: string;
  bullets?: string[];
  excerpt?: string;
}

export interface CompileOptions {
  scoutIntents?: ScoutIntentMatch[];
  executionTarget?: ExecutionTarget;
  tailorSourced?: boolean;
}

export interface PlanCompiler {
  compile(
    goal: string,
    progress: (event: CompileProgressEvent) => void,
    options?: CompileOptions,
  ): Promise<MultiWindowMissionPlan>;
}

/** Saved goals, newest first. */
export interface GoalHistoryStore {
  listGoals(): string[];
  recordGoal(goal: string): void;
}

/** The mission history as the define view writes to it. */
export interface MissionHistoryWriter {
  recordPlan(plan: MultiWindowMissionPlan): void | Promise<void>;
  /** Replaces the stored plan of the same id (an accepted edit, an undo, saved self-repairs). */
  replacePlan(plan: MultiWindowMissionPlan): void | Promise<void>;
}

/** Where missions run now. */
export type ActiveRunTarget = { kind: "host" } | { kind: "environment"; environmentId: string; name: string };

/** The results panel of a run; the composition gives it its explain and export roads. */
export type RunResultsSlot = ComponentType<{ runId: string }>;

/** The plan-level refine roads: each dialog does its model call and preview and hands back the plan to save. */
export interface PlanRefineSlots {
  EnhanceDialog: ComponentType<{
    plan: MultiWindowMissionPlan;
    onSave: (plan: MultiWindowMissionPlan) => void;
    onClose: () => void;
  }>;
  RefineDialog: ComponentType<{
    plan: MultiWindowMissionPlan;
    selection: readonly string[];
    onSave: (plan: MultiWindowMissionPlan, label: "Refinement" | "Optimization") => void;
    onClose: () => void;
  }>;
}

export interface MissionViewServices {
  compiler?: PlanCompiler;
  goalHistory?: GoalHistoryStore;
  /** Rewrites a draft goal with the model. */
  refineGoal?: (goal: string) => Promise<string>;
  missionHistory?: MissionHistoryWriter;
  activeTarget?: () => ActiveRunTarget;
  /** Starts the named Private Workspace before a compile for it. */
  startWorkspace?: (environmentId: string) => Promise<void>;
  /** The model service's token count of this session. */
  sessionTokens?: () => number;
  appendWorldTimeline?: (entry: WorldTimelineEntry) => void;
  runResults?: RunResultsSlot;
  refine?: PlanRefineSlots;
  /** A Private Workspace's name, for the phases' target chips. */
  workspaceName?: (environmentId: string) => string | undefined;
  /** The engine's active run wait, shown as a countdown while a run is under way. */
  runWaits?: RunWaitSource;
  /** The first Data Vault entries, for "Insert variable". */
  vaultKeys?: () => VaultKeyEntry[];
  /** Recording steps into the plan from the editor's menus. */
  recording?: PlanRecording;
  /** The plan's window requirements and the windows to map them to, for "Fix required windows". */
  windowReadiness?: WindowFixSource;
  /** Saved skills matching the goal, offered under the goal box. */
  skillSuggestions?: SkillSuggestionSource;
  /** Tailor's open mission candidates, announced above the goal box. */
  tailorCandidates?: TailorCandidatesLink;
  /** Whether a compile is under way: the Define view sets it, the dock's Start waits for it. */
  compileActivity?: CompileActivity;
}
