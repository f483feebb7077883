// The desktop area: the run waits, the world model, the desktop service and the services around
// it (post-state and output capture, the dialog guard, vision clicks, procedural memory), and the
// macro recorder's input and media, which read the desktop service.

import { browserTimers, sleepOn, systemClock } from "../../common/clock";
import { reportToLog } from "../../common/logSink";
import { pageStorage } from "../../common/pageStorage";
import { DesktopAutomationService } from "../../desktop/desktopAutomationService";
import {
  type DesktopServiceHost,
  dialogGuardDeps,
  outputCaptureDeps,
  postStateDeps,
  visionLocatorDeps,
} from "../../desktop/desktopServiceDeps";
import { DialogGuardService } from "../../desktop/dialogGuardService";
import { type CaptureSurfaceSource, OutputCaptureService } from "../../desktop/outputCaptureService";
import { PostStateCaptureService } from "../../desktop/postStateCaptureService";
import { ProceduralMemoryService } from "../../desktop/proceduralMemoryService";
import { RunOutcomeRecorder } from "../../desktop/runOutcomeRecorder";
import { VisionClickLocator } from "../../desktop/visionClick";
import { createMacroMedia } from "../../macros/macroMedia";
import { type MacroInputEvent, createMacroOsCapture } from "../../macros/macroOsCapture";
import type { LLMService } from "../../models/llmService";
import { RunWaitService } from "../../plan/runWaitService";
import type { SettingsService } from "../../settings/settingsService";
import { invoke, isDesktopShellRuntime, isDesktopShellWindows, listen, loadStore, shell } from "../../shell/native";
import type { CdpBrowserService } from "../../workspaces/cdpClient";
import { isChromiumProcess } from "../../workspaces/cdpTargets";
import { desktopDevToolsAccess } from "../../workspaces/workspaceWiring";
import { DesktopWorldModelService } from "../../worldModel/desktopWorldModelService";
import type { DesktopViewsServices } from "../../desktop/views/desktopViewsServices";
import { canvasImageCodec } from "../canvasImageCodec";
import { pageScreenCapture } from "../pageScreenCapture";
import type { FrameServices } from "../../frame/frameServices";

export interface DesktopNeeds {
  settings: SettingsService;
  llmService: LLMService;
  cdpBrowserService: CdpBrowserService;
  /** The Private Workspaces' pages, for captures of workspace steps. */
  captureSurfaces: CaptureSurfaceSource;
}

export function composeDesktop({ settings, llmService, cdpBrowserService, captureSurfaces }: DesktopNeeds) {
  const runWaitService = new RunWaitService({ ...systemClock, ...browserTimers }, console);

  const desktopWorldModelService = new DesktopWorldModelService({
    isShell: isDesktopShellRuntime,
    openStore: (path, options) => loadStore(path, options),
    storage: pageStorage,
    clock: systemClock,
    timers: browserTimers,
  });

  // The desktop service and the services around it reach each other through this host, read lazily.
  const desktopHost: DesktopServiceHost = {
    isShell: isDesktopShellRuntime,
    isWindows: isDesktopShellWindows,
    invoke: (cmd, args) => invoke(cmd, args),
    settings: () => settings.getSettings(),
    llm: llmService,
    get desktop() {
      return desktopAutomationService;
    },
    mirrorFrame: (windowId) => desktopAutomationService.captureVideoFrameAsBase64Png(windowId),
    sleep: sleepOn(browserTimers),
    now: systemClock.now,
    monotonicNow: () => globalThis.performance.now(),
    timers: browserTimers,
    log: (level, message) => reportToLog(level, "desktop", message),
  };

  const postStateCaptureService = new PostStateCaptureService(postStateDeps(desktopHost));

  const desktopAutomationService: DesktopAutomationService = new DesktopAutomationService({
    door: {
      isShell: isDesktopShellRuntime,
      isWindows: isDesktopShellWindows,
      invoke: (cmd, args) => invoke(cmd, args),
      execute: (args) => shell.execute(args),
      openUrl: async (url) => {
        if (isDesktopShellRuntime()) await shell.open(url);
        else globalThis.open?.(url, "_blank", "noopener");
      },
    },
    clock: systemClock,
    timers: browserTimers,
    runWait: runWaitService,
    world: desktopWorldModelService,
    settings: () => settings.getSettings(),
    log: (level, message) => reportToLog(level, "desktop", message),
    screenCapture: pageScreenCapture(browserTimers),
    browserClipboard: async () =>
      typeof navigator !== "undefined" && navigator.clipboard ? navigator.clipboard.readText() : "",
    vision: new VisionClickLocator(visionLocatorDeps(desktopHost)),
    preStep: postStateCaptureService,
    cdp: desktopDevToolsAccess(cdpBrowserService),
    isChromiumProcess,
  });

  const dialogGuardService = new DialogGuardService(dialogGuardDeps(desktopHost));
  const outputCaptureService = new OutputCaptureService(
    outputCaptureDeps(desktopHost, postStateCaptureService, captureSurfaces),
  );
  const proceduralMemoryService = new ProceduralMemoryService({ storage: pageStorage, clock: systemClock });
  /** Subscribed by the engine's start-up hook, which hands it the run notifications and the current plan. */
  const runOutcomeRecorder = new RunOutcomeRecorder(proceduralMemoryService);

  // The recorder's entry for the user's own input; the recorder puts its `recordOsEvent` here.
  let macroOsEventReceiver: (event: MacroInputEvent) => void = () => undefined;
  const setMacroOsEventReceiver = (receive: (event: MacroInputEvent) => void): void => {
    macroOsEventReceiver = receive;
  };
  const macroOsCapture = createMacroOsCapture({
    invoke,
    listen,
    isShellWindows: () => isDesktopShellRuntime() && isDesktopShellWindows(),
    receive: (event) => macroOsEventReceiver(event),
  });
  const macroMedia = createMacroMedia({
    invoke,
    isShell: isDesktopShellRuntime,
    now: systemClock.now,
    // A mirror's frame when there is one, else the screen area of the native window.
    captureFramePng: (windowId) => desktopAutomationService.captureWindowFrameBase64Png(windowId),
    codec: canvasImageCodec,
  });

  const desktopViewsServices: DesktopViewsServices = {
    desktop: desktopAutomationService,
    debugBrowser: {
      settings: () => settings.getSettings().browserAutomation,
      listTargets: (port) => cdpBrowserService.listTargets(port),
      execute: (args) => shell.execute(args),
    },
    storage: pageStorage,
    timers: browserTimers,
    now: systemClock.now,
  };

  const frame: Pick<FrameServices, "desktop" | "desktopViews" | "world"> = {
    desktop: desktopAutomationService,
    desktopViews: desktopViewsServices,
    world: desktopWorldModelService,
  };
  return {
    frame,
    runWaitService,
    desktopWorldModelService,
    desktopViewsServices,
    desktopAutomationService,
    postStateCaptureService,
    dialogGuardService,
    outputCaptureService,
    proceduralMemoryService,
    runOutcomeRecorder,
    macros: { macroOsCapture, macroMedia, setMacroOsEventReceiver },
  };
}

export type DesktopArea = ReturnType<typeof composeDesktop>;
