// What the frame is given: the services its regions read, built by the app's composition module
// (tests build their own from fakes). The engine and the scheduler are optional: without one, the
// regions that show it stay empty and its timers do not start.

import type { TimerApi } from "../common/clock";
import type { DesktopAutomationService } from "../desktop/desktopAutomationService";
import type { NotificationCenterService } from "../log/notificationCenterService";
import type { RunWaitService } from "../missions/runWaitService";
import type { LLMService } from "../models/llmService";
import type { RuntimeStatusStore } from "../models/runtime/statusStore";
import type { SettingsService } from "../settings/settingsService";
import type { SystemLogsViewProps } from "../ui/SystemLogsView";
import type { DesktopWorldModelService } from "../worldModel/desktopWorldModelService";
import type { ApprovalEngine, ApprovalState } from "./autoApprove";
import type { FrameLayout } from "./frameLayout";
import type { WiringResult } from "./startupWiring";

export interface EngineLike extends ApprovalEngine {
  getState(): ApprovalState & { logs?: string[] };
  subscribe(listener: (state: ApprovalState & { logs?: string[] }) => void): () => void;
}

export interface SchedulerLike {
  reconcileMissedRuns(): Promise<unknown> | unknown;
  tick(): Promise<unknown> | unknown;
}

/** The header's road to the shell: whether it is there, and its version. */
export interface ShellProbe {
  isShell(): boolean;
  version(): Promise<string>;
}

/** The services that only later views use: a chunk of their own, loaded and built on first use. */
export interface LaterServices {
  llmService: LLMService;
  runtimeStatusStore: RuntimeStatusStore;
  runWaitService: RunWaitService;
  desktopWorldModelService: DesktopWorldModelService;
  desktopAutomationService: DesktopAutomationService;
}

export interface FrameServices {
  settings: Pick<SettingsService, "subscribe" | "getSettings" | "setModelOverride">;
  systemLog: SystemLogsViewProps["log"];
  notifications: Pick<NotificationCenterService, "subscribe" | "unreadCount">;
  layout: FrameLayout;
  timers: TimerApi;
  storage: () => Storage | undefined;
  shell: ShellProbe;
  /** Runs the start-up wiring once per page: a remount of the frame gets the same run. */
  startWiring: () => Promise<WiringResult>;
  engine?: EngineLike;
  isAgentRun?: () => boolean;
  scheduler?: SchedulerLike;
  laterServices?: () => Promise<LaterServices>;
}
