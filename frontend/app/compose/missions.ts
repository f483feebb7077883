// The missions area: the verdict log and verification, the execution router, plan preparation
// and artifacts, the workflow engine, the run records (journal, Data Vault, last run, goals), the
// queue and its routines, window readiness; then the Define view's services over them (defineView.ts).

import { browserTimers, sleepOn, systemClock } from "../../common/clock";
import { pageStorage } from "../../common/pageStorage";
import { type WiringHooks, hydrateThenBackup } from "../../frame/startupWiring";
import { WorkspaceArtifactService } from "../../missions/artifacts/workspaceArtifactService";
import { hostAccessFunctions } from "../../missions/engine/enginePorts";
import { createReadinessRuntime } from "../../missions/readiness/readinessRuntime";
import { WindowReadinessService } from "../../missions/readiness/windowReadinessService";
import { createExecutionRouter } from "../../missions/engine/executionRouter";
import { createBuiltInRepairHandler } from "../../missions/engine/verification/repairHandler";
import { MissionVerification } from "../../missions/engine/verification/verificationService";
import { WorkflowEngine } from "../../missions/engine/workflowEngine";
import { type PlanPreparationDeps, createPlanPreparation } from "../../missions/engine/workspacePreparation";
import { workspaceRunContext } from "../../missions/engine/workspaceRunContext";
import { ActionJournalService } from "../../missions/records/actionJournalService";
import { DataVaultService } from "../../missions/records/dataVaultService";
import { GoalHistory } from "../../missions/records/goalHistory";
import { LastRunTracker } from "../../missions/records/lastRunTracker";
import { MissionHistoryService } from "../../missions/records/missionHistoryService";
import { VerdictLogService } from "../../missions/records/verdictLogService";
import { parseLlmJson } from "../../models/parseLlmJson";
import type { SettingsService } from "../../settings/settingsService";
import { invoke, isDesktopShellRuntime, loadStore, shell } from "../../shell/native";
import type { NotifyInput } from "../../log/notificationCenterService";
import { recordingApplication } from "../../macros/macroRecording";
import type { StepActor } from "../../missions/engine/engineWiring";
import type { SkillActions } from "../../missions/skills/skillActions";
import { resolveExecutionTarget } from "../../workspaces/bridgeAccess";
import type { DesktopArea } from "./desktop";
import type { MacrosArea } from "./macros";
import type { ModelsArea } from "./models";
import type { SkillLibraryArea } from "./skills";
import type { TailorArea } from "./tailor";
import type { WorkspacesArea } from "./workspaces";
import { composeDefineView } from "./defineView";
import { composeMissionQueue } from "./missionQueue";

export interface MissionsNeeds {
  settings: SettingsService;
  models: ModelsArea;
  workspaces: WorkspacesArea;
  desktop: DesktopArea;
  macros: MacrosArea;
  tailor: TailorArea;
  skills: SkillLibraryArea;
  /** The skill replays, built after this area because they drive its engine. */
  skillActions: () => SkillActions;
  /** The agent bridge's dispatch gate, built after this area because the bridge reads its engine. */
  stepActor: () => StepActor;
  /** The notification feed, where the queue reports how it finished. */
  notify: (notification: NotifyInput) => void;
  /** Starts the automatic snapshots once the store files are loaded; the backup area is built last. */
  startBackup?: () => void;
}

/** The distil nudge, loaded at the first run completion that asks for it. */
async function loadDistillNudges() {
  const nudges = await import("../../missions/records/distillNudgeService");
  return {
    shouldNudgeDistill: nudges.shouldNudgeDistill,
    localDayKey: nudges.localDayKey,
    records: new nudges.DistillNudgeService(pageStorage),
  };
}

export function composeMissions({
  settings,
  models,
  workspaces,
  desktop,
  macros,
  tailor,
  skills,
  skillActions,
  stepActor,
  notify,
  startBackup,
}: MissionsNeeds) {
  const { llmService } = models;
  const { halyxEnvironmentService, environmentDriverRegistry, workspaceFileService } = workspaces;
  const { desktopAutomationService, desktopWorldModelService, postStateCaptureService, outputCaptureService } = desktop;
  const worldMatrix = (maxChars: number) =>
    desktopWorldModelService.buildWorldMatrixPrompt(desktopWorldModelService.getState(), maxChars);

  // ---- verification and the records

  const verdictLogService = new VerdictLogService({
    storage: pageStorage,
    isShell: isDesktopShellRuntime,
    openStore: (path, options) => loadStore(path, options),
    timers: browserTimers,
  });

  /** The engine's verification; the engine is built with it. */
  const missionVerification = new MissionVerification({
    capturePostState: (windowId) => postStateCaptureService.capture(windowId),
    settings: () => settings.getSettings().verification,
    appendVerdict: (entry) => verdictLogService.append(entry),
    verifyCapture: (capture, context) => outputCaptureService.verifyStep(capture, context),
    builtInRepair: createBuiltInRepairHandler({
      generate: (prompt, task, options) => llmService.generateContent(prompt, task, options),
      parse: parseLlmJson,
      worldMatrix,
      liveNativeWindows: async () => {
        await desktopAutomationService.refreshNativeWindows();
        return desktopAutomationService.getNativeWindowsSnapshot();
      },
    }),
    timers: browserTimers,
  });

  const dataVaultService = new DataVaultService({ storage: pageStorage, clock: systemClock });
  const lastRunTracker = new LastRunTracker(systemClock.now);
  const goalHistory = new GoalHistory(pageStorage);
  const ids = { now: systemClock.now, random: Math.random };
  /** Compiled and edited plans, for loading, running and cloning again. */
  const missionHistoryService = new MissionHistoryService({
    storage: pageStorage,
    ...ids,
    randomUuid: () => globalThis.crypto.randomUUID(),
  });

  // ---- the engine: the execution router (host or workspace driver per attempt), the workspace
  // and window-id preparation before a run, and the artifact files and index

  const executionRouter = createExecutionRouter({
    environments: halyxEnvironmentService,
    drivers: environmentDriverRegistry,
    resolveTarget: resolveExecutionTarget,
    now: systemClock.now,
  });

  // A scheduled run's readiness manifest names the programs of its windows; the scheduler, composed
  // later, answers it.
  const runManifests: { requirementsOf: NonNullable<PlanPreparationDeps["requirementsOf"]> } = {
    requirementsOf: () => undefined,
  };
  const planPreparation = createPlanPreparation({
    environments: halyxEnvironmentService,
    resolveTarget: resolveExecutionTarget,
    desktop: desktopAutomationService,
    world: desktopWorldModelService,
    now: systemClock.now,
    requirementsOf: (plan) => runManifests.requirementsOf(plan),
  });

  const workspaceArtifactService = new WorkspaceArtifactService({
    door: {
      isShell: isDesktopShellRuntime,
      invoke: (cmd, args) => invoke(cmd, args),
      open: (path) => shell.open(path),
      execute: (args) => shell.execute(args),
    },
    storage: pageStorage,
    now: systemClock.now,
    console,
  });

  const workflowEngine = new WorkflowEngine({
    desktop: desktopAutomationService,
    dialogGuard: desktop.dialogGuardService,
    capture: outputCaptureService,
    postState: postStateCaptureService,
    world: desktopWorldModelService,
    runWaits: desktop.runWaitService,
    settings: () => settings.getSettings(),
    native: { isShell: isDesktopShellRuntime, invoke: (cmd, args) => invoke(cmd, args) },
    clock: systemClock,
    router: executionRouter,
    preparation: planPreparation,
    artifacts: workspaceArtifactService,
    verification: missionVerification,
    environments: halyxEnvironmentService,
    hostAccess: hostAccessFunctions,
    drivers: environmentDriverRegistry,
    runContext: workspaceRunContext(workspaceFileService),
    stepActor: (request) => stepActor()(request),
  });

  const { librarySkills, skillRuns, missionQueueService, routineService, agentRuns } = composeMissionQueue({
    workflowEngine,
    macros,
    skills,
    skillActions,
    notify,
  });

  // The journal loads the engine when its start-up slot runs.
  const actionJournalService = new ActionJournalService({
    storage: pageStorage,
    timers: browserTimers,
    clock: systemClock,
    loadEngine: async () => workflowEngine,
  });

  // ---- the window readiness preflight: its opener is the shell's, which rejects on failure

  const windowReadinessService = new WindowReadinessService(
    createReadinessRuntime({
      desktop: desktopAutomationService,
      world: desktopWorldModelService,
      openUrl: (url) => shell.open(url),
      adaptiveResolution: () => settings.getSettings().worldModel.adaptiveResolution,
      clock: systemClock,
      sleep: sleepOn(browserTimers),
    }),
    () => desktopWorldModelService.getState(),
  );

  const defineView = composeDefineView({
    settings,
    models,
    workspaces,
    desktop,
    macros,
    tailor,
    skills,
    worldMatrix,
    records: { verdictLogService, actionJournalService, dataVaultService, goalHistory, missionHistoryService },
    workflowEngine,
    windowReadinessService,
  });

  /** The start-up slots of the engine's followers and of the records. */
  const wiring: WiringHooks = {
    lastRunTracker: () => lastRunTracker.init(workflowEngine),
    proceduralMemoryRecorder: () =>
      desktop.runOutcomeRecorder.init(
        (listener) => workflowEngine.subscribeRunComplete(listener),
        () => workflowEngine.getState().plan,
        (recordingId) => recordingApplication(macros.macroStorageService.getSnapshot(), recordingId),
      ),
    actionJournal: () => actionJournalService.init(),
    // From then on the vault harvests every finished run of the engine.
    dataVault: () =>
      dataVaultService.init({
        subscribeRunComplete: (listener) => workflowEngine.subscribeRunComplete(listener),
        getAllCapturedOutputs: () => workflowEngine.getAllCapturedOutputs(),
        getLoopBindingNames: () => workflowEngine.getLoopBindingNames().filter((name) => name.trim() !== ""),
      }),
    // Plans read the vault as `{{vault.<key>}}`.
    templateAugmenter: () => workflowEngine.setTemplateAugmenter(() => dataVaultService.asTemplateOutputs() ?? {}),
    storeHydration: () =>
      hydrateThenBackup(
        [
          () => verdictLogService.hydrateFromStoreFile(),
          () => macros.macroStorageService.hydrateFromStoreFile(),
          () => skills.skillService.hydrateFromStoreFile(),
        ],
        () => startBackup?.(),
      ),
  };

  return {
    verdictLogService,
    missionVerification,
    actionJournalService,
    dataVaultService,
    lastRunTracker,
    missionHistoryService,
    missionQueueService,
    agentRuns,
    routineService,
    missionLibrary: {
      history: missionHistoryService,
      queue: missionQueueService,
      routines: routineService,
      skills: librarySkills,
      skillRuns,
      recordings: macros.macroStorageService,
    },
    loadDistillNudges,
    executionRouter,
    planPreparation,
    runManifests,
    workspaceArtifactService,
    workflowEngine,
    windowReadinessService,
    ...defineView,
    wiring,
  };
}
export type MissionsArea = ReturnType<typeof composeMissions>;
