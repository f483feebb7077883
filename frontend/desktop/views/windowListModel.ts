// The Desktop Control area's window list: the native windows the desktop service lists, each
// tracked or not.

import type { DesktopAutomationService } from "../desktopAutomationService";

export type DesktopWindowSource = Pick<
  DesktopAutomationService,
  "refreshNativeWindows" | "getNativeWindowsSnapshot" | "subscribe" | "startSession" | "stopSession"
>;
