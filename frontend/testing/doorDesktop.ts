// The desktop services' records over the installed native door, as the integration suites give
// them: the desktop service's door (the shell plugin for commands and links) and the host record
// the dialog guard, the captures and the post-state read through.

import { systemClock } from "../common/clock";
import type { DesktopAutomationService } from "../desktop/desktopAutomationService";
import type { DesktopDoor } from "../desktop/desktopDoor";
import type { DesktopServiceHost } from "../desktop/desktopServiceDeps";
import { invoke, isDesktopShellRuntime, isDesktopShellWindows, shell } from "../shell/native";
import { hostDeadlineTimers } from "./cmdhostDoor";

export const nativeDesktopDoor: DesktopDoor = {
  isShell: isDesktopShellRuntime,
  isWindows: isDesktopShellWindows,
  invoke: (cmd, args) => invoke(cmd, args),
  execute: (args) => shell.execute(args),
  openUrl: (url) => shell.open(url),
};

export function doorDesktopHost(parts: {
  settings: DesktopServiceHost["settings"];
  llm: DesktopServiceHost["llm"];
  /** Read at each use, so the host can be built before the desktop service. */
  desktop: () => DesktopAutomationService;
  sleep: DesktopServiceHost["sleep"];
}): DesktopServiceHost {
  return {
    isShell: isDesktopShellRuntime,
    isWindows: isDesktopShellWindows,
    invoke: (cmd, args) => invoke(cmd, args),
    settings: parts.settings,
    llm: parts.llm,
    get desktop() {
      return parts.desktop();
    },
    mirrorFrame: async () => null,
    sleep: parts.sleep,
    now: systemClock.now,
    monotonicNow: () => performance.now(),
    // The post-state budget is a deadline on a real answer, so it runs on real (stretched) timers.
    timers: hostDeadlineTimers,
  };
}
