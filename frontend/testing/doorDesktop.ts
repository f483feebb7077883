// The desktop services' records over the installed native door, as the integration suites give
// them: the desktop service's door (the shell plugin for commands and links) and the host record
// the dialog guard, the captures and the post-state read through.

import { systemClock } from "../common/clock";
import { DesktopAutomationService } from "../desktop/desktopAutomationService";
import type { DesktopDoor } from "../desktop/desktopDoor";
import type { DesktopServiceHost } from "../desktop/desktopServiceDeps";
import { RunWaitService } from "../plan/runWaitService";
import { invoke, isDesktopShellRuntime, isDesktopShellWindows, loadStore, shell } from "../shell/native";
import { DesktopWorldModelService } from "../worldModel/desktopWorldModelService";
import { hostDeadlineTimers } from "./cmdhostDoor";
import { settlingTimers } from "./clearableTimers";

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

/** Waits cost nothing here: the host runs the desktop on a virtual clock. */
const instantSettling = settlingTimers();
export const instantTimers = {
  setTimeout: (cb: () => void) => instantSettling.setTimeout(cb, 0),
  clearTimeout: (h: unknown) => instantSettling.clearTimeout(h),
};

/** The world model and the desktop service over the door, with instant waits and no DevTools or vision. */
export function instantDoorDesktop(): { world: DesktopWorldModelService; desktop: DesktopAutomationService } {
  const world = new DesktopWorldModelService({
    isShell: isDesktopShellRuntime,
    openStore: (path, options) => loadStore(path, options),
    storage: () => undefined,
    clock: systemClock,
    timers: instantTimers,
  });
  const desktop = new DesktopAutomationService({
    door: nativeDesktopDoor,
    clock: systemClock,
    timers: instantTimers,
    runWait: new RunWaitService({ ...systemClock, ...instantTimers }, console),
    world,
    settings: () => ({ browserAutomation: { cdpEnabled: false, port: 9222 }, automation: { visionClick: false } }),
  });
  return { world, desktop };
}
