// The missions area: the verdict log and verification, the execution router, plan preparation
// and artifacts, the workflow engine, the run records (journal, Data Vault, last run, goals),
// the compiler with its planner context, the plan rewrites, and the Define view's and plan
// dock's services over them.

import { browserTimers, sleepOn, systemClock } from "../../common/clock";
import { pageStorage } from "../../common/pageStorage";
import type { MissionViewServices } from "../../missions/views/define/missionViewServices";
import { PlanRecording } from "../../missions/views/define/planEditor/planRecording";
import { VAULT_KEYS_OFFERED } from "../../missions/views/define/planEditor/variables";
import { createPlanRefineSlots } from "../../missions/views/define/refineDialog/refineSlots";
import { createRunResultsSlot } from "../../missions/views/define/runResults/RunResultsSlot";
import { type WiringHooks, hydrateThenBackup } from "../../frame/startupWiring";
import { WorkspaceArtifactService } from "../../missions/artifacts/workspaceArtifactService";
import { MissionPlanCompiler } from "../../missions/compiler/missionPlanCompiler";
import { PlanContextCollector } from "../../missions/compiler/planContextCollector";
import { hostAccessFunctions } from "../../missions/engine/enginePorts";
import { createReadinessRuntime } from "../../missions/readiness/readinessRuntime";
import { WindowReadinessService } from "../../missions/readiness/windowReadinessService";
import { createExecutionRouter } from "../../missions/engine/executionRouter";
import { createBuiltInRepairHandler } from "../../missions/engine/verification/repairHandler";
import { MissionVerification } from "../../missions/engine/verification/verificationService";
import { WorkflowEngine } from "../../missions/engine/workflowEngine";
import { createPlanPreparation } from "../../missions/engine/workspacePreparation";
import { workspaceRunContext } from "../../missions/engine/workspaceRunContext";
import { ActionJournalService } from "../../missions/records/actionJournalService";
import { DataVaultService } from "../../missions/records/dataVaultService";
import { GoalHistory } from "../../missions/records/goalHistory";
import { LastRunTracker } from "../../missions/records/lastRunTracker";
import { MissionHistoryService } from "../../missions/records/missionHistoryService";
import { MissionQueueService } from "../../missions/queue/missionQueueService";
import { RoutineService } from "../../missions/queue/routineService";
import { VerdictLogService } from "../../missions/records/verdictLogService";
import { explainRunFailure } from "../../missions/refine/explainRunFailure";
import type { FailureBrief } from "../../missions/refine/failureBrief";
import { PlanEnhancer } from "../../missions/refine/planEnhancer";
import { PlanRefiner } from "../../missions/refine/planRefiner";
import { refineGoal } from "../../missions/refine/refineGoal";
import { parseLlmJson, readLlmJson } from "../../models/parseLlmJson";
import type { SettingsService } from "../../settings/settingsService";
import { invoke, isDesktopShellRuntime, loadStore, shell } from "../../shell/native";
import { saveTextFile } from "../../ui/saveTextFile";
import type { NotifyInput } from "../../log/notificationCenterService";
import { macroRecordingToMissionPlan } from "../../macros/macroPlan";
import { recordingApplication } from "../../macros/macroRecording";
import type { SkillLibrary, SkillRuns } from "../../missions/views/missionLibraryServices";
import { AgentRunRegistry } from "../../missions/agentRuns";
import type { StepGate } from "../../missions/engine/engineWiring";
import type { SkillActions } from "../../missions/skills/skillActions";
import { resolveExecutionTarget } from "../../workspaces/bridgeAccess";
import type { DesktopArea } from "./desktop";
import type { MacrosArea } from "./macros";
import type { ModelsArea } from "./models";
import type { SkillLibraryArea } from "./skills";
import type { TailorArea } from "./tailor";
import type { WorkspacesArea } from "./workspaces";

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
  /** The agent bridge's step gate, built after this area because the bridge reads its engine. */
  stepGate: () => StepGate;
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
  stepGate,
  notify,
  startBackup,
}: MissionsNeeds) {
  const { llmService, llmUsage } = models;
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

  const planPreparation = createPlanPreparation({
    environments: halyxEnvironmentService,
    resolveTarget: resolveExecutionTarget,
    desktop: desktopAutomationService,
    world: desktopWorldModelService,
    now: systemClock.now,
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
    stepGate: (request) => stepGate()(request),
  });

  // ---- the queue and its routines: plans, macro replays and skill runs one after another

  // The palette and the queue see the skills as the library lists them; runs go through the replays.
  const librarySkills: SkillLibrary = {
    list: () =>
      skills.skillService.list().map((skill) => ({
        id: skill.id,
        name: skill.name,
        goal: skill.plan.goal,
        parameters: skill.parameters.map(({ id, label, defaultValue }) => ({ id, label, defaultValue })),
      })),
    subscribe: (listener) => skills.skillService.subscribe(() => listener()),
  };
  const skillRuns: SkillRuns = {
    missingRequiredParameters: (skill, values) => skillActions().missingRequiredParameters(skill.id, values),
    runSkill: async (skill, values) => (await skillActions().runSkill(skill.id, values)).planId,
  };
  // Runs started by outside agents: the queue marks those it starts, the agent bridge the rest.
  const agentRuns = new AgentRunRegistry();
  const missionQueueService = new MissionQueueService({
    storage: pageStorage,
    timers: browserTimers,
    ...ids,
    runtime: {
      engineBusy: () => ["running", "paused", "approval_needed"].includes(workflowEngine.getState().status),
      subscribeRunComplete: (listener) => workflowEngine.subscribeRunComplete(listener),
      startPlan: (plan) => workflowEngine.loadPlanAndStart(plan),
      macros: { loadAll: () => macros.macroStorageService.loadAll(), toPlan: macroRecordingToMissionPlan },
      startSkill: async (skillId, values, beforeStart) => {
        const skill = librarySkills.list().find((candidate) => candidate.id === skillId);
        return skill ? (await skillActions().runSkill(skill.id, values, undefined, beforeStart)).planId : undefined;
      },
      markAgentRun: (planId, agentName) => agentRuns.mark(planId, agentName),
      notify,
    },
  });
  const routineService = new RoutineService({ storage: pageStorage, ...ids, queue: missionQueueService });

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

  // ---- the compiler and its planner context

  const planContextCollector = new PlanContextCollector({
    settings: () => settings.getSettings(),
    desktopSnapshot: () => desktopAutomationService.getDesktopStateSnapshot(),
    worldMatrix,
    orgModel: {
      orgMatrix: () => tailor.tailorPlannerContext.orgMatrix(),
      processCount: () => tailor.orgModelService.getState().processes.length,
    },
    learnedWorkflows: (goal) => desktop.proceduralMemoryService.findRelevantForGoal(goal),
    vault: { list: () => dataVaultService.list() },
    externalTools: () => tailor.tailorPlannerContext.externalTools(),
    // Private Workspace descriptions for workspace compiles.
    workspaces: workspaces.plannerWorkspaceSource,
    now: systemClock.now,
  });

  const missionPlanCompiler = new MissionPlanCompiler({
    model: llmService,
    parseJson: readLlmJson,
    context: planContextCollector,
    hasLiveMirror: () =>
      desktopAutomationService
        .getHostSessionsSync()
        .some((session) => desktopAutomationService.hasMirrorCapture(session.target_window_id)),
    now: systemClock.now,
    random: Math.random,
  });

  // ---- plan refinement and the failure brief (model rewrites of plans and goals, the failure
  // explanation); the diff, the brief and the verdict summary are pure functions.

  const planRewriteDeps = { model: llmService, parseJson: readLlmJson, now: systemClock.now };
  const planEnhancer = new PlanEnhancer(planRewriteDeps);
  const planRefiner = new PlanRefiner(planRewriteDeps);
  /** The Define view's goal Enhance. */
  const refineMissionGoal = (draft: string) => refineGoal(draft, planRewriteDeps);
  /** The run-results panel's explanation of a failure brief. */
  const explainMissionFailure = (brief: FailureBrief) => explainRunFailure(brief, planRewriteDeps);

  // ---- the Define view and the plan dock: the roads they have here (the rest stays absent and hidden)

  const planRecording = new PlanRecording({
    recorder: macros.macroRecorderService,
    trackedHostWindowIds: () =>
      desktopAutomationService.getHostSessionsSync().map((session) => session.target_window_id),
    discardMedia: (recordingId) => macros.macroStorageService.discardUnsavedMedia(recordingId),
    now: systemClock.now,
  });
  workflowEngine.subscribe((state) => planRecording.followPlan(state.plan?.id ?? null));

  const missionViewServices: MissionViewServices = {
    compiler: missionPlanCompiler,
    goalHistory: { listGoals: () => goalHistory.listGoals(), recordGoal: (text) => goalHistory.recordGoal(text) },
    refineGoal: (goal) => refineMissionGoal(goal),
    missionHistory: {
      recordPlan: (plan) => void missionHistoryService.recordPlan(plan),
      replacePlan: (plan) => void missionHistoryService.replacePlan(plan.id, plan),
    },
    activeTarget: () => {
      const target = halyxEnvironmentService.getActiveTarget();
      if (target.kind !== "environment") return { kind: "host" };
      const record = halyxEnvironmentService.get(target.environmentId);
      return { kind: "environment", environmentId: target.environmentId, name: record?.name || target.environmentId };
    },
    startWorkspace: async (environmentId) => void (await halyxEnvironmentService.ensureStarted(environmentId)),
    sessionTokens: () => llmUsage.getLlmUsageSummary().sessionTokens,
    workspaceName: (environmentId) => halyxEnvironmentService.get(environmentId)?.name || undefined,
    vaultKeys: () =>
      dataVaultService
        .list()
        .slice(0, VAULT_KEYS_OFFERED)
        .map((entry) => ({ key: entry.key })),
    runWaits: desktop.runWaitService,
    // Appending before the stored state is read would lose the entry when the load replaces the state.
    appendWorldTimeline: (entry) =>
      void desktopWorldModelService.ensureLoaded().then(() => desktopWorldModelService.appendTimeline(entry)),
    runResults: createRunResultsSlot({
      verdicts: verdictLogService,
      journal: actionJournalService,
      settings,
      engine: workflowEngine,
      explainFailure: explainMissionFailure,
      saveFile: (name, text) => saveTextFile(name, text),
      skills: () => skills.skillService.list(),
      now: systemClock.now,
      timers: browserTimers,
    }),
    refine: createPlanRefineSlots({ enhancer: planEnhancer, refiner: planRefiner }),
    recording: planRecording,
    windowReadiness: {
      manifest: (plan) => windowReadinessService.buildReadinessManifest(plan),
      desktop: desktopAutomationService,
    },
  };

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
    workspaceArtifactService,
    workflowEngine,
    windowReadinessService,
    planContextCollector,
    missionPlanCompiler,
    planEnhancer,
    planRefiner,
    missionViewServices,
    wiring,
  };
}
export type MissionsArea = ReturnType<typeof composeMissions>;
