// The composition root: the one place where the app's services are built, each from its real
// dependencies (the native door, local storage, the clock and the timers). Nothing else creates
// a service instance; tests build their own from fakes. What the first frame needs is built here;
// the services only later views use are built in laterServices.ts, loaded on demand.

import { browserTimers, systemClock } from "../common/clock";
import { setLogReporter } from "../common/logSink";
import { pageStorage } from "../common/pageStorage";
import { type FrameServices } from "../frame/frameServices";
import { FrameLayout } from "../frame/frameLayout";
import { type WiringHooks, type WiringResult, runStartupWiring } from "../frame/startupWiring";
import { NotificationCenterService, type OsNotifier } from "../log/notificationCenterService";
import { type CaptureTarget, SystemLogService } from "../log/systemLogService";
import { SettingsService } from "../settings/settingsService";
import { app, credentials, isDesktopShellRuntime, loadStore } from "../shell/native";

// ---- settings and the log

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

const browserOsNotifier: OsNotifier = {
  pageHidden: () => typeof document !== "undefined" && document.visibilityState !== "visible",
  permitted: () => typeof Notification !== "undefined" && Notification.permission === "granted",
  show: (title, body) => {
    new Notification(title, body === undefined ? undefined : { body });
  },
};

export const notificationCenterService = new NotificationCenterService({
  storage: pageStorage,
  timers: browserTimers,
  now: systemClock.now,
  os: browserOsNotifier,
});

// ---- the frame

/** The start-up hooks of the services that have one, in the slots of the wiring table. */
export const appWiring: WiringHooks = {};

let wiring: Promise<WiringResult> | null = null;

/**
 * The model clients, the mission waits and desktop control: a chunk of their own, built once on
 * first use, so the first frame neither loads nor runs them.
 */
export const loadLaterServices = () => import("./laterServices");

export const frameServices: FrameServices = {
  settings: settingsService,
  systemLog: systemLogService,
  notifications: notificationCenterService,
  layout: new FrameLayout(),
  timers: browserTimers,
  storage: pageStorage,
  shell: { isShell: isDesktopShellRuntime, version: () => app.version() },
  startWiring: () => (wiring ??= runStartupWiring(appWiring)),
  laterServices: loadLaterServices,
};

// ---- Tailor

/** Document text extraction, a chunk of its own (with the PDF engine and its worker) loaded on first use. */
export const loadTextExtraction = () => import("../tailor/extract/extractText");
