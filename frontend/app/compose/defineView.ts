// The Define view's and the plan dock's services: the compiler with its planner context, the
// model rewrites of plans and goals, the run-results and refine slots, and the plan recording,
// over the engine and the records the missions area built.

import { browserTimers, systemClock } from "../../common/clock";
import { MissionPlanCompiler } from "../../missions/compiler/missionPlanCompiler";
import { PlanContextCollector } from "../../missions/compiler/planContextCollector";
import type { WorkflowEngine } from "../../missions/engine/workflowEngine";
import type { WindowReadinessService } from "../../missions/readiness/windowReadinessService";
import type { ActionJournalService } from "../../missions/records/actionJournalService";
import type { DataVaultService } from "../../missions/records/dataVaultService";
import type { GoalHistory } from "../../missions/records/goalHistory";
import type { MissionHistoryService } from "../../missions/records/missionHistoryService";
import type { VerdictLogService } from "../../missions/records/verdictLogService";
import { explainRunFailure } from "../../missions/refine/explainRunFailure";
import type { FailureBrief } from "../../missions/refine/failureBrief";
import { PlanEnhancer } from "../../missions/refine/planEnhancer";
import { PlanRefiner } from "../../missions/refine/planRefiner";
import { refineGoal } from "../../missions/refine/refineGoal";
import type { MissionViewServices } from "../../missions/views/define/missionViewServices";
import { CompileActivity } from "../../missions/views/define/compileActivity";
import { PlanRecording } from "../../missions/views/define/planEditor/planRecording";
import { VAULT_KEYS_OFFERED } from "../../missions/views/define/planEditor/variables";
import { createPlanRefineSlots } from "../../missions/views/define/refineDialog/refineSlots";
import { createRunResultsSlot } from "../../missions/views/define/runResults/RunResultsSlot";
import { readLlmJson } from "../../models/parseLlmJson";
import { saveTextFile } from "../../ui/saveTextFile";
import type { MissionsNeeds } from "./missions";

export interface DefineViewNeeds extends Pick<
  MissionsNeeds,
  "settings" | "models" | "workspaces" | "desktop" | "macros" | "tailor" | "skills"
> {
  /** The world model as the planning model reads it, within a length. */
  worldMatrix: (maxChars: number) => string;
  records: {
    verdictLogService: VerdictLogService;
    actionJournalService: ActionJournalService;
    dataVaultService: DataVaultService;
    goalHistory: GoalHistory;
    missionHistoryService: MissionHistoryService;
  };
  workflowEngine: WorkflowEngine;
  windowReadinessService: WindowReadinessService;
}

export function composeDefineView({
  settings,
  models,
  workspaces,
  desktop,
  macros,
  tailor,
  skills,
  worldMatrix,
  records,
  workflowEngine,
  windowReadinessService,
}: DefineViewNeeds) {
  const { llmService, llmUsage } = models;
  const { halyxEnvironmentService } = workspaces;
  const { desktopAutomationService, desktopWorldModelService } = desktop;
  const { verdictLogService, actionJournalService, dataVaultService, goalHistory, missionHistoryService } = records;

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
    compileActivity: new CompileActivity(),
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

  return { planContextCollector, missionPlanCompiler, planEnhancer, planRefiner, missionViewServices };
}
