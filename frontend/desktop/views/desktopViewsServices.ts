// What the Desktop Control side panel and the desktop view act through: the desktop service, the
// DevTools browser check and launch, the page's storage and timers. The composition fills it from
// the real services; tests from fakes.

import type { TimerApi } from "../../common/clock";
import type { DesktopAutomationService } from "../desktopAutomationService";

export type DesktopViewsDesktop = Pick<
  DesktopAutomationService,
  | "refreshNativeWindows"
  | "getNativeWindowsSnapshot"
  | "subscribeToWindows"
  | "subscribe"
  | "getAllSessionsSync"
  | "startSession"
  | "stopSession"
  | "emergencyStop"
  | "executeAction"
  | "addCaptureForSession"
  | "askForMirror"
  | "discardPick"
  | "addRealWindow"
  | "hasMirrorCapture"
  | "stopMirrorForNativeSession"
  | "getStream"
  | "captureUnavailable"
  | "captureWindowFrameBase64Png"
>;

/** The DevTools side of the panel: the settings' switch and port, the target list, the launch. */
export interface DebugBrowserAccess {
  settings(): { cdpEnabled: boolean; port: number };
  /** The port's DevTools targets; none when nothing answers there. */
  listTargets(port: number): Promise<readonly unknown[]>;
  /** Runs the command interpreter with these arguments. */
  execute(args: string[]): Promise<{ code: number | null; stdout: string; stderr: string }>;
}

export interface DesktopViewsServices {
  desktop: DesktopViewsDesktop;
  debugBrowser: DebugBrowserAccess;
  storage: () => Storage | undefined;
  timers: TimerApi;
  now: () => number;
}
