// The schedule area: the scheduler and the watches over the engine, the library's history,
// routines and queue, window readiness and the Private Workspaces.

import { systemClock } from "../../common/clock";
import { pageStorage } from "../../common/pageStorage";
import type { WiringHooks } from "../../frame/startupWiring";
import type { NotificationCenterService } from "../../log/notificationCenterService";
import type { SystemLogService } from "../../log/systemLogService";
import type { MacroRecording } from "../../macros/macroRecording";
import type { ScheduleHistoryEntry, ScheduleRuntime } from "../../missions/schedule/scheduleRuntime";
import { ScheduledMissionService } from "../../missions/schedule/scheduledMissionService";
import type { WatchActionTargets } from "../../missions/watches/dispatchWatchAction";
import { evaluateScheduleWatch } from "../../missions/watches/scheduleWatch";
import { VaultWatchService } from "../../missions/watches/vaultWatchService";
import { WatchStateStore } from "../../missions/watches/watchStateStore";
import type { WatchAction } from "../../missions/watches/watchTypes";
import type { MultiWindowMissionPlan } from "../../plan/planTypes";
import type { DesktopArea } from "./desktop";
import type { MacrosArea } from "./macros";
import type { MissionsArea } from "./missions";
import { scheduleIdOfPlan } from "../../missions/schedule/childPlan";
import type { SkillLibraryArea } from "./skills";
import type { WorkspacesArea } from "./workspaces";

/** What the scheduler takes from the mission library and window readiness. */
export interface ScheduleLibrary {
  buildReadinessManifest: ScheduleRuntime["buildReadinessManifest"];
  prepareWindows: ScheduleRuntime["prepareWindows"];
  upsertMacroPlan(recording: MacroRecording, plan: MultiWindowMissionPlan): ScheduleHistoryEntry;
  enqueueRoutine(routineId: string): number;
  startQueue(): void;
  /** The queue and the lists a watch action can name, apart from the recordings. */
  watchTargets: Omit<WatchActionTargets, "recording" | "enqueueRoutine" | "startQueue">;
}

export interface ScheduleNeeds {
  systemLog: SystemLogService;
  notifications: NotificationCenterService;
  desktop: DesktopArea;
  workspaces: WorkspacesArea;
  macros: MacrosArea;
  missions: MissionsArea;
  skills: SkillLibraryArea;
}

/** The runtime's IANA zone name, else "local". */
export const localTimezone = () => {
  try {
    return Intl.DateTimeFormat().resolvedOptions().timeZone || "local";
  } catch {
    return "local";
  }
};

export function composeSchedule({
  systemLog,
  notifications,
  desktop,
  workspaces,
  macros,
  missions,
  skills,
}: ScheduleNeeds) {
  const { workflowEngine, dataVaultService, missionHistoryService, missionQueueService } = missions;
  const library: ScheduleLibrary = {
    buildReadinessManifest: (plan) => missions.windowReadinessService.buildReadinessManifest(plan),
    prepareWindows: (job) => missions.windowReadinessService.prepare(job),
    upsertMacroPlan: (_recording, plan) => missionHistoryService.upsertMacroPlan(plan),
    enqueueRoutine: (id) => missions.routineService.enqueue(id),
    startQueue: () => missionQueueService.start(),
    watchTargets: {
      skill: (id) => skills.skillService.get(id) ?? null,
      historyEntry: (id) => missionHistoryService.getById(id) ?? null,
      enqueueMacro: (id, label) => void missionQueueService.enqueueMacro(id, label),
      enqueueSkill: (id, label) => void missionQueueService.enqueueSkill(id, label),
      enqueuePlan: (plan, label) => void missionQueueService.enqueuePlan(plan, label),
    },
  };
  const environments = workspaces.halyxEnvironmentService;
  const findRecording = async (id: string) =>
    macros.macroStorageService.loadAll().find((recording) => recording.recordingId === id) ?? null;
  const watchTargets: WatchActionTargets = {
    ...library.watchTargets,
    recording: findRecording,
    enqueueRoutine: (id) => library.enqueueRoutine(id),
    startQueue: () => library.startQueue(),
  };
  // The dispatcher is loaded when a watch first fires.
  const dispatch = async (action: WatchAction) =>
    (await import("../../missions/watches/dispatchWatchAction")).dispatchWatchAction(action, watchTargets);
  const log: ScheduleRuntime["log"] = (level, source, message, detail) => systemLog.log(level, source, message, detail);
  const notify: ScheduleRuntime["notify"] = (input) => void notifications.notify(input);
  const watchStateStore = new WatchStateStore(pageStorage);

  const scheduledMissionService = new ScheduledMissionService({
    clock: systemClock,
    storage: pageStorage,
    engine: workflowEngine,
    log,
    notify,
    timeline: (entry) => desktop.desktopWorldModelService.appendTimeline(entry),
    timezone: localTimezone,
    buildReadinessManifest: library.buildReadinessManifest,
    prepareWindows: library.prepareWindows,
    workspaces: {
      get: (id) => environments.get(id) ?? undefined,
      ensureStarted: async (id) => void (await environments.ensureStarted(id)),
      stop: (id) => environments.stop(id),
    },
    loadRecording: findRecording,
    upsertMacroPlan: library.upsertMacroPlan,
    enqueueRoutine: library.enqueueRoutine,
    startQueue: library.startQueue,
    evaluateWatch: (job) =>
      evaluateScheduleWatch(job, {
        now: systemClock.now,
        capturedOutput: (key) => workflowEngine.getCapturedOutput(key),
        store: watchStateStore,
        notify,
        log,
        dispatch,
      }),
    clearWatchState: (id) => watchStateStore.clear(id),
  });
  missions.runManifests.requirementsOf = (plan) => {
    const id = scheduleIdOfPlan(plan);
    const job = id === undefined ? undefined : scheduledMissionService.list().find((entry) => entry.schedule_id === id);
    return job?.snapshot_payload.window_readiness_manifest?.requirements;
  };

  const vaultWatchService = new VaultWatchService({
    storage: pageStorage,
    now: systemClock.now,
    random: Math.random,
    vaultValue: (key) => dataVaultService.get(key)?.value,
    subscribeVault: (listener) => dataVaultService.subscribe(listener),
    notify,
    dispatch,
  });

  const wiring: WiringHooks = { vaultWatch: () => vaultWatchService.init() };
  return { scheduledMissionService, vaultWatchService, watchStateStore, wiring };
}

export type ScheduleArea = ReturnType<typeof composeSchedule>;
