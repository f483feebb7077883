// Everything the scheduler reaches outside itself, in one record the composition fills and tests
// replace: the engine, storage, logs and notices, and the services a run prepares or feeds.

import type { Clock } from "../../common/clock";
import type { LogLevel } from "../../common/logSink";
import type { NotifyInput } from "../../log/notificationCenterService";
import type { MacroRecording } from "../../macros/macroRecording";
import type { MultiWindowMissionPlan } from "../../plan/planTypes";
import type { WorldTimelineEntry } from "../../worldModel/worldState";
import type { WorkflowEngineApi } from "../engine/engineApi";
import type { StorageSource } from "../../common/storedJson";
import type { ReadinessManifestLike, ReadinessRequirementLike, ScheduledMissionJob } from "./scheduleJob";

export type ScheduleEngine = Pick<
  WorkflowEngineApi,
  | "getState"
  | "subscribe"
  | "subscribeRunComplete"
  | "stop"
  | "loadPlan"
  | "loadPlanAndStart"
  | "setVerificationPolicyOverride"
  | "getCapturedOutput"
>;

export interface ReadinessPreparation {
  ready: boolean;
  resolved: { requirement_id: string; window_id: string; method: string }[];
  missing: { requirement_id: string; reason: string; suggested_action?: string }[];
  manifest: ReadinessManifestLike & { requirements: ReadinessRequirementLike[] };
}

/** A Private Workspace as the scheduler sees it. */
export interface ScheduleWorkspaces {
  get(environmentId: string): { name: string; state: string } | undefined;
  /** Starts it when it is not running; rejects with the start's error. */
  ensureStarted(environmentId: string): Promise<void>;
  stop(environmentId: string): Promise<void>;
}

/** A history entry as the scheduler copies it into a snapshot. */
export interface ScheduleHistoryEntry {
  id: string;
  savedAt: number;
  goal: string;
  plan: MultiWindowMissionPlan;
}

export interface ScheduleRoutine {
  id: string;
  name: string;
  items: readonly unknown[];
}

export interface ScheduleRuntime {
  clock: Clock;
  storage: StorageSource;
  engine: ScheduleEngine;
  log(level: LogLevel, source: string, message: string, detail?: string): void;
  notify(input: NotifyInput): void;
  timeline(entry: WorldTimelineEntry): void;
  /** The runtime's IANA zone name, else "local". */
  timezone(): string;
  buildReadinessManifest(plan: MultiWindowMissionPlan, now: number): ReadinessManifestLike;
  prepareWindows(job: ScheduledMissionJob): Promise<ReadinessPreparation>;
  /** Null where this build cannot run Private Workspaces. */
  workspaces: ScheduleWorkspaces | null;
  loadRecording(recordingId: string): Promise<MacroRecording | null>;
  /** Inserts or refreshes the history entry of a recording's plan; answers the entry. */
  upsertMacroPlan(recording: MacroRecording, plan: MultiWindowMissionPlan): ScheduleHistoryEntry;
  /** Enqueues a routine's items; answers how many went in. */
  enqueueRoutine(routineId: string): number;
  startQueue(): void;
  /** Runs after a scheduled run's first completion when its schedule has a watch. */
  evaluateWatch(job: ScheduledMissionJob): Promise<void>;
  clearWatchState(scheduleId: string): void;
}

export const SCHEDULE_LOG_SOURCE = "mission.schedule";
