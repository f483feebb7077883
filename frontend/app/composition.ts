// The composition root: builds the app's areas in order, each from its real dependencies (the
// native door, local storage, the clock and the timers) and from what the areas below it built,
// beside the settings and the log of bootServices.ts. Each area is a function in compose/ that
// answers its services; nothing else creates a service instance, and tests build their own from
// fakes. The frame's services and the start-up hooks are filled from the areas' answers.

import { browserTimers, systemClock } from "../common/clock";
import { pageStorage } from "../common/pageStorage";
import { FrameLayout } from "../frame/frameLayout";
import type { FrameServices } from "../frame/frameServices";
import { ScheduleEntrySeam } from "../missions/views/scheduleEntrySeam";
import { type WiringHooks, type WiringResult, runStartupWiring } from "../frame/startupWiring";
import { app, isDesktopShellRuntime } from "../shell/native";
import { settingsService, systemLogService } from "./bootServices";
import { agentBridgeSection } from "../frame/settingsDialog/agentBridgeSection";
import { composeAgentBridge } from "./compose/agentBridge";
import { composeBackup } from "./compose/backup";
import { registerDataSections } from "../frame/settingsDialog/dataSections";
import { composeDesktop } from "./compose/desktop";
import { composeLive } from "./compose/live";
import { composeMacroReplay, composeMacros } from "./compose/macros";
import { composeMacrosView } from "./compose/macrosView";
import { composeInsights } from "./compose/insights";
import { composeMissionPanels } from "./compose/missionPanels";
import { composeMissions } from "./compose/missions";
import { composeModels } from "./compose/models";
import { composeNotifications } from "./compose/notifications";
import { composeRunNotifications } from "./compose/runNotifications";
import { composeSchedule } from "./compose/schedule";
import { composeSettingsDialog } from "./compose/settingsDialog";
import { composeSkillLibrary, composeSkillRuns } from "./compose/skills";
import { composeTailor } from "./compose/tailor";
import { composeTailorCandidateActions } from "./compose/tailorCandidateActions";
import { composeTailorImport } from "./compose/tailorImport";
import { composeTailorWalkthrough } from "./compose/tailorWalkthrough";
import { PendingQuestion } from "../tailor/views/walk/walkQuestion";
import { composeWorkspaces } from "./compose/workspaces";

const settings = settingsService;

export const { notificationCenterService } = composeNotifications();
export const models = composeModels({ settings });
// The workspace drivers act through the desktop services, which read the workspaces' pages in turn.
export const workspaces = composeWorkspaces({ desktop: () => desktop });
export const desktop = composeDesktop({
  settings,
  llmService: models.llmService,
  cdpBrowserService: workspaces.cdpBrowserService,
  captureSurfaces: workspaces.captureSurfaces,
});
// The recorder reads the pause of the engine built after it (see compose/macros.ts).
export const macros = composeMacros({ desktop, enginePause: () => missions.workflowEngine.getState().pauseKind });
export const tailor = composeTailor({ settings, llmService: models.llmService });
export const skillLibrary = composeSkillLibrary({ desktop });
export const missions = composeMissions({
  settings,
  models,
  workspaces,
  desktop,
  macros,
  tailor,
  skills: skillLibrary,
  skillActions: () => skills.skillActions,
  stepGate: () => agentBridge.agentStepGate,
  notify: (notification) => notificationCenterService.notify(notification),
  startBackup: () => void backup.workspaceAutoBackup.start(),
});
export const skills = composeSkillRuns({
  library: skillLibrary,
  engine: missions.workflowEngine,
  models,
  desktop,
  macros,
});
export const macroReplay = composeMacroReplay({ macros, desktop, models, missions });
export const live = composeLive({
  desktop,
  macros,
  models,
  missions,
  skills: skillLibrary,
  distillDeps: skills.distillDeps,
});
export const { liveSessionStore, liveModeService, skillCardService, macroPolishService } = live;
const layout = new FrameLayout();
/** The history entry the Schedule tab opens its form for, from History or the Macros view. */
const scheduleEntry = new ScheduleEntrySeam();
export const macrosView = composeMacrosView({
  settings,
  desktop,
  macros,
  missions,
  skillLibrary,
  openSkills: () => layout.goToTab("skills"),
  replay: macroReplay.macroReplayService,
  queue: missions.missionQueueService,
  // The schedule area is built after the view; the Schedule tab's form opens for the entry this makes.
  scheduleMacro: (recording, request) => {
    const { historyEntry } = schedule.scheduledMissionService.createFromMacro(recording, request);
    scheduleEntry.set(historyEntry);
    layout.goToTab("schedule");
  },
});
export const schedule = composeSchedule({
  systemLog: systemLogService,
  notifications: notificationCenterService,
  desktop,
  workspaces,
  macros,
  missions,
  library: {
    buildReadinessManifest: (plan) => missions.windowReadinessService.buildReadinessManifest(plan),
    prepareWindows: (job) => missions.windowReadinessService.prepare(job),
    upsertMacroPlan: (_recording, plan) => missions.missionHistoryService.upsertMacroPlan(plan),
    enqueueRoutine: (id) => missions.routineService.enqueue(id),
    startQueue: () => missions.missionQueueService.start(),
    watchTargets: {
      skill: (id) => skillLibrary.skillService.get(id) ?? null,
      historyEntry: (id) => missions.missionHistoryService.getById(id) ?? null,
      enqueueMacro: (id, label) => void missions.missionQueueService.enqueueMacro(id, label),
      enqueueSkill: (id, label) => void missions.missionQueueService.enqueueSkill(id, label),
      enqueuePlan: (plan, label) => void missions.missionQueueService.enqueuePlan(plan, label),
    },
  },
});
const runNotifications = composeRunNotifications({
  settings,
  notifications: notificationCenterService,
  models,
  missions,
  skills: skillLibrary,
  schedule,
});
export const missionPanels = composeMissionPanels({ desktop, missions, skillLibrary, skills, schedule });
export const tailorImport = composeTailorImport({
  settings,
  models,
  desktop,
  macros,
  missions,
  schedule,
  tailor,
  layout,
  notify: (notice) => notificationCenterService.notify(notice),
});
// Walking a candidate drives Live Mode on the candidate's windows; its local-only question is asked
// in the walkthrough dialog.
const walkQuestion = new PendingQuestion();
export const { candidateWalkthrough } = composeTailorWalkthrough({
  liveModeService,
  macroRecorderService: macros.macroRecorderService,
  macroStorageService: macros.macroStorageService,
  missionHistoryService: missions.missionHistoryService,
  missionCandidateService: tailorImport.missionCandidateService,
  orgModelService: tailor.orgModelService,
  settings,
  llmService: models.llmService,
  confirm: walkQuestion.ask,
  now: systemClock.now,
});
const tailorCandidateActions = composeTailorCandidateActions({
  settings,
  models,
  macros,
  missions,
  live,
  tailor,
  macrosView,
});
export const backup = composeBackup({
  settings,
  systemLog: systemLogService,
  notifications: notificationCenterService,
  models,
  desktop,
  workspaces,
  macros,
  tailor,
  missions,
  skills: skillLibrary,
  schedule,
  live,
  tailorImport,
});
export const settingsDialog = composeSettingsDialog({
  settings,
  systemLog: systemLogService,
  notifications: notificationCenterService,
  models,
  verdicts: missions.verdictLogService,
});

export const agentBridge = composeAgentBridge({
  settings,
  notifications: notificationCenterService,
  desktop,
  missions,
  skillLibrary,
  skills,
  workspaces,
});
const { agentBridgeHost, agentApprovalQueue } = agentBridge;
registerDataSections(settingsDialog.registerSettingsSection, backup.dataSections);
settingsDialog.registerSettingsSection("agents", {
  order: 0,
  component: agentBridgeSection({
    host: agentBridgeHost,
    settings,
    now: systemClock.now,
    timers: browserTimers,
    copyText: async (text) => navigator.clipboard.writeText(text),
  }),
});

export const { outputCaptureService } = desktop;
export const { workflowEngine, verdictLogService, actionJournalService, dataVaultService, lastRunTracker } = missions;
export const { missionViewServices } = missions;
/** Features add sections to the settings dialog's tabs here. */
export const { registerSettingsSection } = settingsDialog;
/** Tailor's planner-context sources (outside tools, the organisation matrix). */
export const { tailorPlannerContext } = tailor;

/** The start-up hooks of the services that have one, in the slots of the wiring table. */
export const appWiring: WiringHooks = {
  ...workspaces.wiring,
  ...settingsDialog.wiring,
  ...missions.wiring,
  ...schedule.wiring,
  ...runNotifications.wiring,
  agentBridgeHost: () => agentBridgeHost.init(),
  ...tailorImport.wiring,
};

let wiring: Promise<WiringResult> | null = null;

export const frameServices: FrameServices = {
  settings,
  systemLog: systemLogService,
  notifications: notificationCenterService,
  layout,
  timers: browserTimers,
  storage: pageStorage,
  shell: { isShell: isDesktopShellRuntime, version: () => app.version() },
  now: systemClock.now,
  runtimeStatus: models.runtimeStatusStore,
  hasWebGpu: models.hasWebGpu,
  localModelUnavailable: models.localModelUnavailable,
  settingsDialog: { services: settingsDialog.settingsDialogServices, sections: settingsDialog.settingsSections },
  onboarding: settingsDialog.onboardingService,
  updates: settingsDialog.updateCheckerService,
  startWiring: () => (wiring ??= runStartupWiring(appWiring)),
  workspaces: workspaces.halyxEnvironmentService,
  workspacePanel: workspaces.workspacePanelServices,
  tailor: {
    orgModel: tailor.orgModelService,
    loadTextExtraction: tailor.loadTextExtraction,
    candidates: tailorImport.candidates,
    panel: {
      ...tailorImport.panel,
      walkthrough: { walk: candidateWalkthrough, question: walkQuestion },
      actions: tailorCandidateActions,
    },
  },
  missions: {
    ...missionViewServices,
    tailorCandidates: {
      source: tailorImport.candidates,
      open: () => layout.open({ kind: "tailor", intent: "candidates" }),
    },
    skillSuggestions: {
      ...skills.skillActions,
      queueSkill: (id) => {
        const skill = skills.skillActions.list().find((entry) => entry.id === id);
        missions.missionQueueService.enqueueSkill(id, skill?.name);
      },
    },
  },
  library: missions.missionLibrary,
  desktop: desktop.desktopAutomationService,
  desktopViews: desktop.desktopViewsServices,
  world: desktop.desktopWorldModelService,
  engine: workflowEngine,
  isAgentRun: () => agentBridgeHost.isAgentRun(workflowEngine.getState().plan?.id),
  agentBridge: { host: agentBridgeHost, approvals: agentApprovalQueue },
  macros: macrosView,
  live: live.livePanelServices,
  scheduler: schedule.scheduledMissionService,
  insights: composeInsights({
    notifications: notificationCenterService,
    models,
    desktop,
    macros,
    missions,
    skills: skillLibrary,
    schedule,
  }),
  panels: missionPanels,
  scheduleEntry,
};
