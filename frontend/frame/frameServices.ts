// What the frame is given: the services its regions read, built by the app's composition module
// (tests build their own from fakes). The engine and the scheduler are optional: without one, the
// regions that show it stay empty and its timers do not start.

import type { TimerApi } from "../common/clock";
import type { NotificationCenterService } from "../log/notificationCenterService";
import type { LocalModelCheck } from "../models/modelCatalogue";
import type { RuntimeStatusStore } from "../models/runtime/statusStore";
import type { GuidanceService } from "../onboarding/views/GuidanceLayer";
import type { UpdateChecker } from "../updates/views/useUpdateState";
import type { SettingsService } from "../settings/settingsService";
import type { OrgModelService } from "../tailor/orgModel/orgModelService";
import type { TailorCandidateSource } from "../tailor/candidates/openCandidates";
import type { TailorPanelServices } from "../tailor/views/tailorPanelServices";
import type { SystemLogsViewProps } from "../ui/SystemLogsView";
import type { WorkspacePaletteSource } from "../workspaces/workspaceWiring";
import type { WorkspacePanelServices } from "../workspaces/views/workspacePanelServices";
import type { WorkflowEngineApi } from "../missions/engine/engineApi";
import type { DesktopWindowSource } from "../desktop/views/windowListModel";
import type { MissionLibraryServices } from "../missions/views/missionLibraryServices";
import type { MissionViewServices } from "../missions/views/define/missionViewServices";
import type { FrameLayout } from "./frameLayout";
import type { SettingsDialogServices } from "./settingsDialog/dialogServices";
import type { SettingsSections } from "./settingsDialog/settingsTabs";
import type { WiringResult } from "./startupWiring";
import type { MacrosViewServices } from "../macros/views/macrosViewServices";
import type { InsightsServices } from "./insights/insightsServices";
import type { DesktopViewsServices } from "../desktop/views/desktopViewsServices";
import type { WorldModelViewProps } from "../worldModel/views/WorldModelView";
import type { MissionPanelServices } from "../missions/views/missionPanelServices";
import type { ScheduleEntrySeam } from "../missions/views/scheduleEntrySeam";
import type { LivePanelServices } from "../missions/views/live/livePanelServices";
import type { LazyArea } from "../common/lazyArea";
import type { AgentApprovalQueue } from "../bridge/agentApprovalQueue";
import type { AgentBridgeHost } from "../bridge/agentBridgeHost";

/** The workflow engine as the frame drives it: approvals, run controls, plan revisions. */
export type EngineLike = WorkflowEngineApi;

export interface SchedulerLike {
  reconcileMissedRuns(): Promise<unknown> | unknown;
  tick(): Promise<unknown> | unknown;
  list(): readonly { schedule_id: string; name: string; enabled: boolean; next_run_at: number }[];
  runNow(scheduleId: string): Promise<void>;
  subscribe?(listener: () => void): () => void;
}

/** The header's road to the shell: whether it is there, and its version. */
export interface ShellProbe {
  isShell(): boolean;
  version(): Promise<string>;
}

/** Tailor's record, its text extraction as a chunk loaded on first use, and its mission candidates. */
export interface TailorFrameServices {
  orgModel: OrgModelService;
  loadTextExtraction: () => Promise<typeof import("../tailor/extract/extractText")>;
  candidates?: TailorCandidateSource;
  /** What the Tailor panel acts through, built when it first opens; without it the overlay shows its empty state. */
  panel?: LazyArea<TailorPanelServices>;
  /** The tour the header's indicator follows. */
  tour?: TailorPanelServices["tour"];
}

/** The Agent Bridge as the frame shows it: the header's chip and the approval dialog over everything. */
export interface AgentBridgeFrameServices {
  host: Pick<AgentBridgeHost, "getState" | "subscribe" | "killSwitch">;
  approvals: Pick<AgentApprovalQueue, "subscribe" | "list" | "decide" | "denyAll">;
}

export interface FrameServices {
  settings: Pick<SettingsService, "subscribe" | "getSettings" | "setModelOverride">;
  systemLog: SystemLogsViewProps["log"];
  notifications: Pick<NotificationCenterService, "subscribe" | "unreadCount" | "notify">;
  layout: FrameLayout;
  timers: TimerApi;
  storage: () => Storage | undefined;
  shell: ShellProbe;
  now: () => number;
  runtimeStatus: Pick<RuntimeStatusStore, "getSnapshot" | "subscribe" | "refresh">;
  hasWebGpu: () => boolean;
  /** Why the in-browser engine cannot run a model here, or null. */
  localModelUnavailable: LocalModelCheck;
  settingsDialog: { services: SettingsDialogServices; sections: SettingsSections };
  onboarding: GuidanceService;
  updates: UpdateChecker;
  /** Runs the start-up wiring once per page: a remount of the frame gets the same run. */
  startWiring: () => Promise<WiringResult>;
  engine?: EngineLike;
  isAgentRun?: () => boolean;
  scheduler?: SchedulerLike;
  /** The Private Workspaces the palette lists and starts, stops and targets. */
  workspaces?: WorkspacePaletteSource;
  /** What the Workspaces panel beside the desktop's window list acts through. */
  workspacePanel?: WorkspacePanelServices;
  tailor?: TailorFrameServices;
  /** The Define view's and the plan dock's services. */
  missions?: MissionViewServices;
  /** Saved work offered again: history, queue, routines, skills and recordings. */
  library?: MissionLibraryServices;
  /** The native windows the Desktop Control area lists and tracks. */
  desktop?: DesktopWindowSource;
  /** What the Desktop Control side panel and the desktop view act through. */
  desktopViews?: DesktopViewsServices;
  /** The saved world model the World Model view shows. */
  world?: WorldModelViewProps["world"];
  /** The Macros view's services; without them the Macros tab shows its empty state. */
  macros?: MacrosViewServices;
  /** The Insights tab's figures and actions; without them it shows its empty state. */
  insights?: InsightsServices;
  /** The Schedule, History and Skills panels' services; they need the library too. */
  panels?: MissionPanelServices;
  /** The history entry handed over to the Schedule tab. */
  scheduleEntry?: ScheduleEntrySeam;
  /** Live Mode's services, built on their first use; without them the Define tab's Live switch is off. */
  live?: LazyArea<LivePanelServices>;
  agentBridge?: AgentBridgeFrameServices;
}
