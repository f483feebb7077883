// What the Skills, Schedule and History panels act through, built by the composition from the
// real services (tests from fakes). The lists a watch action can name and the history itself come
// from the frame's mission library; these are the rest.

import type { SaveAnswer } from "../../ui/saveTextFile";
import type { TimerApi } from "../../common/clock";
import type { DesktopSession } from "../../desktop/desktopSessions";
import type { TrackedWindow } from "../../desktop/windowRegistry";
import type { MultiWindowMissionPlan } from "../../plan/planTypes";
import type { RunTrace } from "../../plan/run";
import type { LastRunTracker } from "../records/lastRunTracker";
import type { VerdictRollup } from "../records/runReport";
import type { ReadinessManifestLike } from "../schedule/scheduleJob";
import type { ScheduledMissionService } from "../schedule/scheduledMissionService";
import type { DistillGate, GateOptions } from "../skills/distillGate";
import type { SkillReplay } from "../skills/skillActions";
import type { DistillOptions, DistillResult } from "../skills/skillDistiller";
import type { SkillRunResult } from "../skills/skillRunService";
import type { SkillService } from "../skills/skillService";
import type { Skill } from "../skills/skillTypes";
import type { WatchStateStore } from "../watches/watchStateStore";

export interface SkillsPanelServices {
  skills: Pick<
    SkillService,
    | "subscribe"
    | "getSnapshot"
    | "get"
    | "save"
    | "remove"
    | "clone"
    | "addLlmTokens"
    | "appendVersion"
    | "rollbackToVersion"
    | "exportJson"
    | "importEntries"
    | "hydrateFromStoreFile"
  >;
  lastRun: Pick<LastRunTracker, "getLastCompletedRun" | "clear" | "subscribe">;
  /** The step counts of one run ("run_{planId}_{startedAt}"), each step by its last attempt. */
  verdictRollup(runId: string): VerdictRollup;
  distill(plan: MultiWindowMissionPlan, trace: RunTrace, options: DistillOptions): Promise<DistillResult>;
  evaluateGate(trace: RunTrace, options: GateOptions): DistillGate;
  /** Starts the replay with a fresh repair handler; rejects with the reason it cannot run. */
  runSkill(
    skillId: string,
    values: Record<string, string>,
    onComplete: (result: SkillRunResult) => void,
  ): Promise<SkillReplay>;
  missingRequiredParameters(skill: Pick<Skill, "parameters">, values: Record<string, string>): string[];
  enqueueSkill(skillId: string, label: string, values: Record<string, string>): unknown;
  runReportJson(): string;
}

export interface SchedulePanelServices {
  scheduler: Pick<
    ScheduledMissionService,
    | "subscribe"
    | "list"
    | "createFromHistory"
    | "update"
    | "remove"
    | "setEnabled"
    | "runNow"
    | "exportJson"
    | "importJson"
  >;
  watchState: Pick<WatchStateStore, "getLastValue" | "getLastSeenAt" | "getLastChange">;
  buildReadinessManifest(plan: MultiWindowMissionPlan): ReadinessManifestLike;
  /** Settles once the world model has loaded (the manifest reads it). */
  worldLoaded(): Promise<unknown>;
  desktop: {
    refreshNativeWindows(): Promise<{ ok: boolean; error?: string }>;
    getNativeWindowsSnapshot(): TrackedWindow[];
    subscribe(listener: (sessions: DesktopSession[]) => void): () => void;
    startSession(windowId: string): Promise<unknown>;
  };
  timezone(): string;
}

export interface MissionPanelServices {
  skills: SkillsPanelServices;
  schedule: SchedulePanelServices;
  /** Saves a JSON export as a download. */
  /** Writes a file into the downloads folder; answers the name written or why nothing was. */
  saveFile(name: string, text: string): Promise<SaveAnswer>;
  now(): number;
  timers: TimerApi;
}
