// The composition root: builds the app's areas in order, each from its real dependencies (the
// native door, local storage, the clock and the timers) and from what the areas below it built,
// beside the settings and the log of bootServices.ts. Each area is a function in compose/ that
// answers its services; nothing else creates a service instance, and tests build their own from
// fakes. The frame's services and the start-up hooks are filled from the areas' answers.
// An area that only a user's first open needs (Live Mode, the Tailor panel's walkthrough and card
// actions) is a chunk of its own, built once on its first use (common/lazyArea.ts); every duty that
// runs without the user is built here, at start.

import { browserTimers, systemClock } from "../common/clock";
import { lazyArea } from "../common/lazyArea";
import { pageStorage } from "../common/pageStorage";
import { FrameLayout } from "../frame/frameLayout";
import type { FrameServices } from "../frame/frameServices";
import { ScheduleEntrySeam } from "../missions/views/scheduleEntrySeam";
import { type WiringHooks, type WiringResult, runStartupWiring } from "../frame/startupWiring";
import { app, isDesktopShellRuntime } from "../shell/native";
import { settingsService, systemLogService } from "./bootServices";
import { composeAgentBridge } from "./compose/agentBridge";
import { composeBackup } from "./compose/backup";
import { composeDesktop } from "./compose/desktop";
import { composeLiveSessions } from "./compose/liveSessions";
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
import { composeTailorPanel } from "./compose/tailorPanel";
import { composeWorkspaces } from "./compose/workspaces";

const settings = settingsService;
const systemLog = systemLogService;

export const { notificationCenterService } = composeNotifications();
const notifications = notificationCenterService;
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
  stepActor: () => agentBridge.agentRunActor,
  notify: (notification) => notificationCenterService.notify(notification),
  startBackup: () => void backup.workspaceAutoBackup.start(),
});
export const skills = composeSkillRuns({ library: skillLibrary, missions, models, desktop, macros });
export const macroReplay = composeMacroReplay({ macros, desktop, models, missions });
const liveSessions = composeLiveSessions();
/** Live Mode: built when the Define tab first shows it or a Tailor walk first drives it. */
const live = lazyArea(() =>
  import("./compose/live").then(({ composeLive }) =>
    composeLive({ desktop, macros, models, missions, skills: skillLibrary, skillRuns: skills, sessions: liveSessions }),
  ),
);
const layout = new FrameLayout();
/** The history entry the Schedule tab opens its form for, from History or the Macros view. */
const scheduleEntry = new ScheduleEntrySeam();
export const macrosView = composeMacrosView({
  settings,
  desktop,
  macros,
  missions,
  skillLibrary,
  layout,
  scheduleEntry,
  // The schedule area is built after the view.
  schedule: () => schedule,
  replay: macroReplay.macroReplayService,
});
export const schedule = composeSchedule({
  systemLog,
  notifications,
  desktop,
  workspaces,
  macros,
  missions,
  skills: skillLibrary,
});
const runNotifications = composeRunNotifications({
  settings,
  notifications,
  models,
  missions,
  skills: skillLibrary,
  schedule,
});
export const missionPanels = composeMissionPanels({ desktop, missions, skillLibrary, skills, schedule });
// Walking a candidate drives Live Mode on the candidate's windows.
export const tailorPanel = composeTailorPanel({
  settings,
  models,
  desktop,
  macros,
  missions,
  schedule,
  tailor,
  live,
  macrosView,
  layout,
  notify: (notice) => notificationCenterService.notify(notice),
});
export const backup = composeBackup({
  settings,
  systemLog,
  notifications,
  models,
  desktop,
  workspaces,
  macros,
  tailor,
  missions,
  skills: skillLibrary,
  schedule,
  live: liveSessions,
  tailorImport: tailorPanel,
});
export const settingsDialog = composeSettingsDialog({
  settings,
  systemLog,
  notifications,
  models,
  verdicts: missions.verdictLogService,
  dataSections: backup.dataSections,
});

export const agentBridge = composeAgentBridge({
  settings,
  notifications,
  desktop,
  missions,
  skillLibrary,
  skills,
  workspaces,
  registerSettingsSection: settingsDialog.registerSettingsSection,
});

export const { outputCaptureService } = desktop;
export const { workflowEngine, verdictLogService, actionJournalService, dataVaultService, lastRunTracker } = missions;
export const { missionViewServices } = missions;

/** The start-up hooks of the services that have one, in the slots of the wiring table. */
export const appWiring: WiringHooks = {
  ...workspaces.wiring,
  ...settingsDialog.wiring,
  ...missions.wiring,
  ...schedule.wiring,
  ...runNotifications.wiring,
  ...agentBridge.wiring,
  ...tailorPanel.wiring,
};

let wiring: Promise<WiringResult> | null = null;

export const frameServices: FrameServices = {
  settings,
  systemLog,
  notifications,
  layout,
  timers: browserTimers,
  storage: pageStorage,
  shell: { isShell: isDesktopShellRuntime, version: () => app.version() },
  now: systemClock.now,
  ...models.frame,
  ...settingsDialog.frame,
  startWiring: () => (wiring ??= runStartupWiring(appWiring)),
  workspaces: workspaces.halyxEnvironmentService,
  workspacePanel: workspaces.workspacePanelServices,
  tailor: tailorPanel.frame,
  missions: {
    ...missionViewServices,
    tailorCandidates: tailorPanel.candidatesLink,
    skillSuggestions: skills.skillSuggestions,
  },
  library: missions.missionLibrary,
  ...desktop.frame,
  engine: workflowEngine,
  ...agentBridge.frame,
  macros: macrosView,
  live: lazyArea(async () => (await live.load()).livePanelServices),
  scheduler: schedule.scheduledMissionService,
  insights: composeInsights({ notifications, models, desktop, macros, missions, skills: skillLibrary, schedule }),
  panels: missionPanels,
  scheduleEntry,
};
