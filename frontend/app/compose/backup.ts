// The data registry's clears, the workspace backup's owners and the automatic snapshots, built from
// every area that owns saved data.

import { browserTimers, systemClock } from "../../common/clock";
import { pageStorage } from "../../common/pageStorage";
import {
  type CategoryClears,
  type DataCategoryId,
  type StoreFileReader,
  clearDataCategory,
  readDataCategoryJson,
  summarizeDataCategories,
} from "../../backup/dataRegistry";
import { WorkspaceAutoBackup } from "../../backup/workspaceAutoBackup";
import {
  type BackupOwners,
  buildWorkspaceBackup,
  exportWorkspaceBackup,
  importWorkspaceBackup,
} from "../../backup/workspaceBackup";
import { pageNotificationPermission } from "../../backup/views/notificationPermission";
import type { DataSectionPorts } from "../../frame/settingsDialog/dataSections";
import { saveTextFile } from "../../ui/saveTextFile";
import type { NotificationCenterService } from "../../log/notificationCenterService";
import type { SystemLogService } from "../../log/systemLogService";
import { readImportText } from "../../macros/macroImportRead";
import { readVerdictEntries } from "../../missions/records/verdictLogService";
import { hostNeedingConfirmation } from "../../models/connect/connectInput";
import type { SettingsService } from "../../settings/settingsService";
import { isDesktopShellRuntime, loadStore } from "../../shell/native";
import { acceptLoadedOrgState } from "../../tailor/orgModel/orgState";
import { normalizeLoadedState } from "../../worldModel/worldState";
import type { DesktopArea } from "./desktop";
import type { LiveSessionsArea } from "./liveSessions";
import type { MacrosArea } from "./macros";
import type { MissionsArea } from "./missions";
import type { ModelsArea } from "./models";
import type { ScheduleArea } from "./schedule";
import type { SkillLibraryArea } from "./skills";
import type { composeTailor } from "./tailor";
import type { TailorImportArea } from "./tailorImport";
import type { WorkspacesArea } from "./workspaces";

export interface BackupNeeds {
  settings: SettingsService;
  systemLog: SystemLogService;
  notifications: NotificationCenterService;
  models: ModelsArea;
  desktop: DesktopArea;
  workspaces: WorkspacesArea;
  macros: MacrosArea;
  tailor: ReturnType<typeof composeTailor>;
  missions: MissionsArea;
  skills: SkillLibraryArea;
  schedule: ScheduleArea;
  /** Live Mode's sessions (Live Mode itself is built on its first use). */
  live: LiveSessionsArea;
  tailorImport: TailorImportArea;
}

/** In the shell, settings and the world model live in "settings.json"; the registry reads them there. */
const STORE_FILE_KEYS: Partial<Record<DataCategoryId, string>> = {
  settings: "corvanthe_halyx_settings",
  worldModel: "corvanthe_halyx_desktop_world_v1",
};

const textOf = (value: unknown) =>
  value === undefined ? null : typeof value === "string" ? value : JSON.stringify(value);

export function composeBackup(needs: BackupNeeds) {
  const { settings, models, desktop, workspaces, macros, tailor, missions, skills, schedule, live, tailorImport } =
    needs;
  const { desktopWorldModelService: world } = desktop;
  const environments = workspaces.halyxEnvironmentService;
  const orgModel = tailor.orgModelService;
  const candidates = tailorImport.missionCandidateService;

  const library = macros.macroStorageService;
  const owners: BackupOwners = {
    recordings: {
      exportJson: () => library.exportJson(),
      // Read in the macro import worker, as the Macros tab's import is; an empty list has nothing to merge.
      importRecordings: async (text) => {
        const read = await import("../../macros/pageMacroImport").then(
          (chunk) => chunk.readMacroImport(new Blob([text])),
          () => readImportText(text),
        );
        if (read.ok && read.count === 0 && read.droppedRecordings === 0) return { ok: true, empty: true };
        return library.importRead(read);
      },
    },
    skills: skills.skillService,
    history: missions.missionHistoryService,
    schedules: schedule.scheduledMissionService,
    routines: missions.routineService,
    memory: desktop.proceduralMemoryService,
    verdicts: {
      list: () => missions.verdictLogService.list(),
      append: (entry) => missions.verdictLogService.append(entry),
      read: readVerdictEntries,
    },
    environments: {
      count: () => environments.list().length,
      exportJson: () => environments.exportJson(),
      importJson: (text) => environments.importJson(text),
    },
    tailor: {
      hasContent: async () => {
        const state = await orgModel.ensureLoaded();
        return state.documents.length > 0 || state.processes.length > 0;
      },
      documentCount: async () => (await orgModel.ensureLoaded()).documents.length,
      exportOrgModel: () => orgModel.exportJson(),
      exportCandidates: () => candidates.exportJson(),
      // replace() would turn a refused state into an empty model; a refused section changes nothing.
      replaceOrgModel: (state) => {
        if (!acceptLoadedOrgState(state)) return false;
        orgModel.replace(state);
        return true;
      },
      importCandidates: (text) => candidates.importJson(text),
    },
    world: {
      load: async () => {
        await world.ensureLoaded();
        return world.getState();
      },
      replace: (state) => {
        const checked = normalizeLoadedState(state);
        if (!checked) return false;
        world.save(checked);
        return true;
      },
      hasContent: async () => {
        await world.ensureLoaded();
        const state = world.getState();
        return state.locations.length > 0 || state.entities.length > 0 || state.timeline.length > 0;
      },
    },
    settings: {
      get: () => settings.getSettings() as unknown as Record<string, unknown>,
      update: (patch) => settings.updateSettings(patch as Parameters<SettingsService["updateSettings"]>[0]),
      keyStorage: () => settings.keyStorage(),
      hostsNeedingConfirmation: (restored) => {
        const current = settings.getSettings();
        const hosts: string[] = [];
        const runtime = restored.corvantheRuntime as { baseUrl?: unknown } | undefined;
        const compatible = restored.openAiCompatible as { baseUrl?: unknown } | undefined;
        for (const [chosen, saved] of [
          [runtime?.baseUrl, current.corvantheRuntime.baseUrl],
          [compatible?.baseUrl, current.openAiCompatible.baseUrl],
        ] as const) {
          const host = typeof chosen === "string" ? hostNeedingConfirmation(chosen, saved) : null;
          if (host && !hosts.includes(host)) hosts.push(host);
        }
        return hosts;
      },
    },
    now: systemClock.now,
    // Only a restored model is flushed: a flush writes the model held in memory, loaded or not.
    written: async (sections) => {
      await Promise.allSettled([
        missions.verdictLogService.settle(),
        skills.skillService.whenWritten(),
        library.whenWritten(),
        sections.has("worldModel") ? world.flush() : undefined,
        sections.has("tailorOrgModel") ? orgModel.flushSave() : undefined,
        sections.has("tailorCandidates") ? candidates.flushSave() : undefined,
      ]);
    },
  };

  const queue = missions.missionQueueService;
  const clears: CategoryClears = {
    recordings: () => macros.macroStorageService.clear(),
    skills: () => skills.skillService.clear(),
    missionHistory: () => missions.missionHistoryService.clear(),
    schedules: () => schedule.scheduledMissionService.clearAll(),
    verdicts: () => missions.verdictLogService.clear(),
    worldModel: () => world.clear(),
    proceduralMemory: () => desktop.proceduralMemoryService.clearAll(),
    systemLogs: () => needs.systemLog.clear(),
    liveSessions: () => live.liveSessionStore.clear(),
    actionJournal: () => missions.actionJournalService.clear(),
    notifications: () => needs.notifications.clear(),
    // A running item stays until it ends; everything waiting goes.
    missionQueue: () => queue.clearAll(),
    llmUsage: () => models.llmUsage.clear(),
    workspaceArtifacts: () => missions.workspaceArtifactService.clearIndex(),
    environments: async () => {
      for (const record of environments.list()) await environments.stop(record.environmentId).catch(() => undefined);
      environments.clearAll();
    },
    environmentAudit: () => environments.clearAudit(),
    tailor: () => tailorImport.tailorImportService.clearAll(),
  };

  let settingsStore: ReturnType<typeof loadStore> | null = null;
  const storeFile: StoreFileReader = {
    read: async (id) => {
      const key = STORE_FILE_KEYS[id];
      if (!key || !isDesktopShellRuntime()) return null;
      settingsStore ??= loadStore("settings.json", {});
      return textOf(await (await settingsStore).get(key));
    },
  };

  const workspaceAutoBackup = new WorkspaceAutoBackup({
    isShell: isDesktopShellRuntime,
    engineStatus: () => missions.workflowEngine.getState().status,
    settings: async () => {
      await settings.ensureLoaded();
      return settings.getSettings().backup;
    },
    openStore: (path) => loadStore(path, { defaults: { index: [] } }),
    build: () => buildWorkspaceBackup(owners, { includeSettings: true, includeWorldModel: true }),
    restore: (text) => importWorkspaceBackup(owners, text),
    timers: browserTimers,
    warn: (message, error) => console.warn(message, error),
  });

  // The settings dialog's "Data & Alerts" sections act through these.
  const dataSections: DataSectionPorts = {
    notificationPermission: pageNotificationPermission(),
    backup: {
      exportBackup: (options) => exportWorkspaceBackup(owners, options),
      importBackup: (text, questions) => importWorkspaceBackup(owners, text, questions),
      saveTextFile: (name, text) => saveTextFile(name, text),
      now: systemClock.now,
      timers: browserTimers,
    },
    autoBackup: workspaceAutoBackup,
    data: {
      summarize: () => summarizeDataCategories(pageStorage(), storeFile),
      readJson: (id) => readDataCategoryJson(id, pageStorage(), storeFile),
      clear: (id) => clearDataCategory(id, clears, pageStorage()),
    },
  };

  return { owners, clears, storeFile, storage: pageStorage, workspaceAutoBackup, dataSections };
}

export type BackupArea = ReturnType<typeof composeBackup>;
