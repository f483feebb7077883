// The real dependency records of the dialog guard, the post-state capture, the output capture and
// the vision locator: native commands through the door, the model service and the desktop service.
// The composition module and the integration suites build the services from these.

import type { GenerateOptions, LlmTask } from "../models/llmService";
import { readDialogList } from "./dialogCandidates";
import type { DialogGuardDeps } from "./dialogGuardService";
import { DIALOG_SCREENSHOT_WIDTH } from "./dialogGuardService";
import { readDialogSummary } from "./dialogSummary";
import type { DesktopAutomationService } from "./desktopAutomationService";
import { type CaptureSurfaceSource, NO_CAPTURE_SURFACES, type OutputCaptureDeps } from "./outputCaptureService";
import type { PostStateCaptureService, PostStateDeps } from "./postStateCaptureService";
import type { TimerApi } from "../common/clock";
import type { VisionLocatorDeps } from "./visionClick";

export interface DesktopServiceHost {
  isShell(): boolean;
  isWindows(): boolean;
  invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T>;
  settings(): { automation: { visionClick: boolean } };
  llm: { generateContent(prompt: string, task: LlmTask, options?: GenerateOptions): Promise<string> };
  desktop: DesktopAutomationService;
  /** A window's mirror frame as Base64 PNG; null when it has no mirror stream. */
  mirrorFrame(windowId: string): Promise<string | null>;
  sleep(ms: number): Promise<void>;
  now(): number;
  monotonicNow(): number;
  timers: TimerApi;
  log?: (level: "info" | "warn", message: string) => void;
}

const orNull = async <T>(call: () => Promise<T>): Promise<T | null> => {
  try {
    return await call();
  } catch {
    return null;
  }
};

const boundsOf = (host: DesktopServiceHost, windowId: string) =>
  host.desktop.getNativeWindowsSnapshot().find((w) => w.id === windowId)?.bounds ?? null;

export function dialogGuardDeps(host: DesktopServiceHost): DialogGuardDeps {
  return {
    available: () => host.isShell() && host.isWindows(),
    scan: async () => readDialogList(await orNull(() => host.invoke("list_native_dialogs"))),
    describe: async (hwnd, modalOnly) =>
      readDialogSummary(
        await orNull(() => host.invoke("uia_dialog_summary", { hwnd, modalDescendantOnly: modalOnly })),
      ),
    screenshot: async (hwnd) => {
      if (!host.settings().automation.visionClick) return null;
      const png = await orNull(() =>
        host.invoke<string>("capture_window_png", { hwnd, maxWidth: DIALOG_SCREENSHOT_WIDTH }),
      );
      return typeof png === "string" && png ? png : null;
    },
    windowBounds: (windowId) => boundsOf(host, windowId),
    generate: (prompt, task, options) => host.llm.generateContent(prompt, task, options),
    executeAction: (action, params, actor) => host.desktop.executeAction(action, params, actor),
    registerTransientNativeWindow: (dialog) => host.desktop.registerTransientNativeWindow(dialog),
    unregisterTransientNativeWindow: (windowId) => host.desktop.unregisterTransientNativeWindow(windowId),
    sleep: host.sleep,
    now: host.now,
  };
}

export function postStateDeps(host: DesktopServiceHost): PostStateDeps {
  return {
    available: () => host.isShell() && host.isWindows(),
    refreshNativeWindows: () => host.desktop.refreshNativeWindows(),
    nativeWindows: () => host.desktop.getNativeWindowsSnapshot(),
    listDialogs: async () => readDialogList(await orNull(() => host.invoke("list_native_dialogs")))?.dialogs ?? null,
    uiaPostState: (hwnd) => host.invoke("uia_post_state", { hwnd }),
    monotonicNow: host.monotonicNow,
    timers: host.timers,
  };
}

export function outputCaptureDeps(
  host: DesktopServiceHost,
  postState: Pick<PostStateCaptureService, "capture">,
  surfaces: CaptureSurfaceSource = NO_CAPTURE_SURFACES,
): OutputCaptureDeps {
  const desktop = host.desktop;
  return {
    generate: (prompt, task, options) => host.llm.generateContent(prompt, task, options),
    executeAction: (action, params, actor) => desktop.executeAction(action, params, actor),
    readClipboardText: () => desktop.readClipboardText(),
    cdpScrapePage: (windowId) => desktop.cdpScrapePage(windowId),
    mirrorFrame: host.mirrorFrame,
    probeElement: (windowId, locator) => desktop.probeElementState(windowId, locator),
    postState: (windowId) => postState.capture(windowId),
    hostSessionWindowIds: () => desktop.getHostSessionsSync().map((s) => s.target_window_id),
    bestNativeSessionWindowId: () => desktop.getBestNativeSessionWindowId(),
    primaryTrackedWindowId: () => desktop.getPrimaryTrackedWindowId(),
    surfaces,
    sleep: host.sleep,
  };
}

export function visionLocatorDeps(host: DesktopServiceHost): VisionLocatorDeps {
  const deps: VisionLocatorDeps = {
    windowBounds: (windowId) => boundsOf(host, windowId),
    mirrorFrame: host.mirrorFrame,
    generate: (prompt, task, options) => host.llm.generateContent(prompt, task, options),
  };
  if (host.log) deps.log = host.log;
  return deps;
}
