// The Agent Bridge's area: the approval queue, the gateway with every method over the real
// services, and the host that joins them to the native listener and the settings.

import { browserTimers, systemClock } from "../../common/clock";
import { AgentApprovalQueue } from "../../bridge/agentApprovalQueue";
import { AgentBridgeHost, bridgePlatform } from "../../bridge/agentBridgeHost";
import { bridgeDesktop, bridgeWorkspaces } from "../../bridge/agentBridgeHostDeps";
import { AgentGateway } from "../../bridge/agentGateway";
import { agentRunActor as agentRunActorOf } from "../../bridge/agentDispatchGate";
import { registerAgentBridgeMethods } from "../../bridge/methods/registerMethods";
import type { NotificationCenterService } from "../../log/notificationCenterService";
import type { SettingsService } from "../../settings/settingsService";
import { invoke, isDesktopShellRuntime, isDesktopShellWindows, listen } from "../../shell/native";
import { agentBridgeSection } from "../../frame/settingsDialog/agentBridgeSection";
import type { FrameServices } from "../../frame/frameServices";
import type { WiringHooks } from "../../frame/startupWiring";
import type { DesktopArea } from "./desktop";
import type { SettingsDialogArea } from "./settingsDialog";
import type { MissionsArea } from "./missions";
import type { SkillLibraryArea, SkillRunsArea } from "./skills";
import type { WorkspacesArea } from "./workspaces";

export interface AgentBridgeNeeds {
  settings: SettingsService;
  notifications: Pick<NotificationCenterService, "notify">;
  desktop: DesktopArea;
  missions: MissionsArea;
  skillLibrary: SkillLibraryArea;
  skills: SkillRunsArea;
  workspaces: WorkspacesArea;
  /** The settings dialog's sections, where the bridge's own section goes under "agents". */
  registerSettingsSection: SettingsDialogArea["registerSettingsSection"];
}

const shell = { isShell: isDesktopShellRuntime, isWindows: isDesktopShellWindows };

export function composeAgentBridge({
  settings,
  notifications,
  desktop,
  missions,
  skillLibrary,
  skills,
  workspaces,
  registerSettingsSection,
}: AgentBridgeNeeds) {
  const notify = (input: Parameters<NotificationCenterService["notify"]>[0]) => void notifications.notify(input);
  const platform = bridgePlatform(shell);
  const agentApprovalQueue = new AgentApprovalQueue({ now: systemClock.now, timers: browserTimers });
  const agentGateway = new AgentGateway({
    platform,
    nativeAvailable: () => platform === "windows",
    settings: () => settings.resolveAgentBridge(),
    notify,
    approvals: agentApprovalQueue,
    engine: missions.workflowEngine,
    agentRuns: missions.agentRuns,
    now: systemClock.now,
    timers: browserTimers,
  });
  const writeGrant = async (key: string, tier: string) => {
    const grants = { ...settings.resolveAgentBridge().grants, [key]: tier };
    await settings.updateSettings({ agentBridge: { grants } });
  };
  const { skillService } = skillLibrary;
  const agentDesktop = bridgeDesktop({ desktop: desktop.desktopAutomationService, invoke });
  const { workflowEngine, missionQueueService, workspaceArtifactService } = missions;
  registerAgentBridgeMethods(agentGateway, {
    writeGrant,
    desktop: agentDesktop,
    engine: workflowEngine,
    skills: {
      list: () => skillService.list(),
      get: (id) => skillService.get(id),
      bind: (skill, values) => skills.skillRunService.bindParameters(skill, values),
      run: async (skill, values, beforeStart) =>
        (await skills.skillActions.runSkill(skill.id, values, undefined, beforeStart)).planId,
    },
    plans: {
      compile: (goal, executionTarget) =>
        missions.missionPlanCompiler.compile(goal, () => undefined, { executionTarget }),
      recordInHistory: (plan) => void missions.missionHistoryService.recordPlan(plan),
    },
    queue: {
      enqueuePlan: (plan, agentName) => missionQueueService.enqueuePlan(plan, undefined, { agentName }),
      enqueueSkill: (skillId, label, values, agentName) =>
        missionQueueService.enqueueSkill(skillId, label, values, { agentName }),
      start: () => missionQueueService.start(),
      pendingCount: () => missionQueueService.pendingCount(),
    },
    journal: missions.actionJournalService,
    verdicts: missions.verdictLogService,
    artifacts: {
      forPlan: (planId) => workspaceArtifactService.getArtifactsForWorkflowSync(planId),
      all: () => workspaceArtifactService.getAllArtifacts(),
    },
    vault: missions.dataVaultService,
    workspaces: bridgeWorkspaces(workspaces.halyxEnvironmentService),
  });
  const agentBridgeHost = new AgentBridgeHost({
    shell: {
      ...shell,
      invoke: (command, args) => invoke(command, args),
      listen: (event, handler) => listen(event, handler),
    },
    settings,
    gateway: agentGateway,
    approvals: agentApprovalQueue,
    journal: missions.actionJournalService,
    engine: workflowEngine,
    notify,
    randomBytes: (length) => globalThis.crypto.getRandomValues(new Uint8Array(length)),
    timers: browserTimers,
  });
  registerSettingsSection(
    "agents",
    agentBridgeSection({
      host: agentBridgeHost,
      settings,
      now: systemClock.now,
      timers: browserTimers,
      copyText: async (text) => navigator.clipboard.writeText(text),
    }),
  );
  const wiring: WiringHooks = { agentBridgeHost: () => agentBridgeHost.init() };
  const frame: Pick<FrameServices, "isAgentRun" | "agentBridge"> = {
    isAgentRun: () => agentBridgeHost.isAgentRun(workflowEngine.getState().plan?.id),
    agentBridge: { host: agentBridgeHost, approvals: agentApprovalQueue },
  };
  const agentRunActor = agentRunActorOf(agentGateway);
  return { agentApprovalQueue, agentGateway, agentBridgeHost, agentRunActor, wiring, frame };
}

export type AgentBridgeArea = ReturnType<typeof composeAgentBridge>;
