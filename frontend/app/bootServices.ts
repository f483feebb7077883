// The services the page starts with, the settings and the log, in a module of their own: the
// page's entry starts the settings load from here, so the first native call waits neither for
// the rest of the composition nor for the frame's chunk.

import { browserTimers, systemClock } from "../common/clock";
import { setLogReporter } from "../common/logSink";
import { pageStorage } from "../common/pageStorage";
import { type CaptureTarget, SystemLogService } from "../log/systemLogService";
import { SettingsService } from "../settings/settingsService";
import { credentials, isDesktopShellRuntime, loadStore } from "../shell/native";

export const settingsService = new SettingsService({
  isShell: isDesktopShellRuntime,
  openStore: (path, options) => loadStore(path, options),
  vault: {
    getAll: () => credentials.getAll(),
    set: (name, value) => credentials.set(name, value),
    delete: (name) => credentials.delete(name),
  },
  storage: pageStorage,
});

export const systemLogService = new SystemLogService({
  storage: pageStorage,
  timers: browserTimers,
  now: systemClock.now,
  secrets: () => Object.values(settingsService.getSettings().apiKeys).filter((key) => key.length > 0),
  isShell: isDesktopShellRuntime,
  captureTarget: () => (typeof window === "undefined" ? undefined : (window as unknown as CaptureTarget)),
});

// Services below the log report through the sink from here on.
setLogReporter((level, source, message, detail) => systemLogService.log(level, source, message, detail));
