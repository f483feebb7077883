// The frontend's one entry to the user's OS windows: the window list, the tracked sessions, and
// plan actions (focus, click, type, keys, scroll, navigate, wait, shell) on the chosen window
// through the native desktop commands. The work is its parts': the window registry, the sessions,
// the native actions, the element locator, DevTools page access and the clipboard; the service
// wires them and keeps what spans two of them (a mirror of a session, a session of a dialog).

import type { Clock, TimerApi } from "../common/clock";
import { sleepOn } from "../common/clock";
import type { RunWaitService } from "../plan/runWaitService";
import type { DesktopWorldModelService } from "../worldModel/desktopWorldModelService";
import { type RandomText, randomBase36 } from "../worldModel/worldState";
import type { Params, TextTarget } from "./actionParams";
import { BrowserPageAccess, type CdpBrowserService, type CdpSession } from "./browserPageAccess";
import { readClipboardText } from "./desktopClipboard";
import type { DesktopDoor } from "./desktopDoor";
import { DesktopSessions, type DesktopSession, type EnvironmentSurface } from "./desktopSessions";
import { ElementLocator, type ElementMatch, type VisionLocator } from "./elementLocator";
import type { Actor } from "./dispatchGate";
import { elementUnderClick, focusedElement, type ClickTarget, type TargetIdentity } from "./actionTargets";
import { NativeActions, type ActionResult, type MacroRecorderSink, type PreStepSnapshot } from "./nativeActions";
import { nativeHandleOf } from "./nativeWindowId";
import { ANY_WINDOW, type WindowBinding } from "./windowProgram";
import { type WindowChoice, chooseDispatchWindow } from "./dispatchWindow";
import {
  WindowRegistry,
  type CaptureStream,
  type PickedStream,
  type ScreenCaptureAccess,
  type TrackedWindow,
  type TransientWindow,
} from "./windowRegistry";

const DEFAULT_FRAME_WIDTH = 1280;

export interface DesktopAutomationDeps {
  door: DesktopDoor;
  clock: Clock;
  timers: TimerApi;
  runWait: Pick<RunWaitService, "hold">;
  world: Pick<
    DesktopWorldModelService,
    | "ensureLoaded"
    | "upsertLocation"
    | "appendTimeline"
    | "findLocationByLastNativeWindowId"
    | "recordResolutionOutcome"
    | "syncFromNativeWindows"
  >;
  settings: () => { browserAutomation: { cdpEnabled: boolean; port: number }; automation: { visionClick: boolean } };
  log?: (level: "info" | "warn", message: string) => void;
  cdp?: CdpBrowserService;
  isChromiumProcess?: (process: string) => boolean;
  vision?: VisionLocator;
  preStep?: PreStepSnapshot;
  /** The page's capture picker and frame grabber; none outside a page. */
  screenCapture?: ScreenCaptureAccess;
  /** The page's clipboard text, the fallback of `readClipboardText`; none outside a page. */
  browserClipboard?: () => Promise<string>;
  random?: RandomText;
}

export class DesktopAutomationService {
  private readonly windows: WindowRegistry;
  private readonly sessions: DesktopSessions;
  private readonly locator: ElementLocator;
  private readonly pages: BrowserPageAccess;
  private readonly actions: NativeActions;
  private readonly sleep: (ms: number) => Promise<void>;

  constructor(private readonly deps: DesktopAutomationDeps) {
    const { door, clock, world, settings, log } = deps;
    this.sleep = sleepOn(deps.timers);
    this.windows = new WindowRegistry({
      door,
      clock,
      random: deps.random ?? randomBase36,
      world,
      screenCapture: deps.screenCapture,
      log,
      isTracked: (windowId) => this.sessions.has(windowId),
      onCaptureEnded: (windowId) => this.removeRealWindow(windowId),
    });
    this.sessions = new DesktopSessions({ clock, world, isDialog: (windowId) => this.windows.isDialog(windowId) });
    const findWindow = (windowId: string) => this.windows.find(windowId);
    const handleOf = (windowId: string) => this.windows.handleOf(windowId);
    this.locator = new ElementLocator({ door, world, settings, vision: deps.vision, handleOf });
    this.pages = new BrowserPageAccess({
      door,
      settings,
      cdp: deps.cdp,
      isChromiumProcess: deps.isChromiumProcess,
      log,
      findWindow,
    });
    this.actions = new NativeActions({
      door,
      now: () => clock.now(),
      sleep: this.sleep,
      runWait: deps.runWait,
      log,
      preStep: deps.preStep,
      windows: this.windows,
      sessions: this.sessions,
      locator: this.locator,
      pages: this.pages,
    });
  }

  // ---- window list, capture windows and mirrors

  refreshNativeWindows(): Promise<{ ok: boolean; count: number; error?: string }> {
    return this.windows.refreshNativeWindows();
  }

  /** A standalone screen share from the page's capture picker, placed in front. */
  async addRealWindow(): Promise<{ ok: boolean; windowId?: string; error?: string }> {
    const picked = await this.windows.pickStream();
    if ("error" in picked) return { ok: false, error: picked.error };
    const window = this.windows.addCaptureWindow(picked.stream, picked.stream.label || "Shared Window");
    return { ok: true, windowId: window.id };
  }

  /**
   * Opens the page's capture picker now. Called in a click before anything is awaited (the
   * webview opens the picker only inside the click's gesture), its answer goes to
   * `addCaptureForSession` or, when no window came to mirror, to `discardPick`.
   */
  askForMirror(): Promise<PickedStream> {
    return this.windows.pickStream();
  }

  /** A pick nobody attaches: its stream is stopped as soon as it arrives. */
  async discardPick(picking: Promise<PickedStream>): Promise<void> {
    const picked = await picking;
    if ("stream" in picked) picked.stream.stop();
  }

  private mirrorRefusal(nativeId: string): string | null {
    if (!this.sessions.get(nativeId)) return "Start a Track session for this window first.";
    if (!nativeId.startsWith("native_"))
      return "Session mirror is only for native OS windows (native_*). This session already is screen capture.";
    if (nativeHandleOf(nativeId) === null) return "Invalid native window id.";
    return null;
  }

  /**
   * A mirror of a tracked native window: the picture that frame capture and vision read. The
   * picker is asked before the first await (or was asked already, `picking`); the window comes to
   * the front after that, and a stream picked for a session that ended meanwhile is stopped.
   */
  async addCaptureForSession(
    nativeId: string,
    picking?: Promise<PickedStream>,
  ): Promise<{ ok: boolean; error?: string }> {
    const refusal = this.mirrorRefusal(nativeId);
    if (refusal) {
      if (picking) void this.discardPick(picking);
      return { ok: false, error: refusal };
    }
    const pick = picking ?? this.windows.pickStream();
    if (this.deps.door.isShell()) await this.focusWindow(nativeId);
    const picked = await pick;
    if ("error" in picked) return { ok: false, error: picked.error };
    const session = this.sessions.get(nativeId);
    if (!session) {
      picked.stream.stop();
      return { ok: false, error: "Start a Track session for this window first." };
    }
    this.stopMirrorForNativeSession(nativeId);
    this.windows.addCaptureWindow(picked.stream, `Mirror · ${session.target_title || picked.stream.label}`, nativeId);
    return { ok: true };
  }

  removeRealWindow(id: string): void {
    if (!this.windows.dropCaptureWindow(id)) return;
    this.sessions.forget(id);
    this.windows.reindexZOrder();
    this.sessions.notify();
  }

  getStream(id: string): CaptureStream | null {
    return this.windows.getStream(id);
  }

  /** The refusal that showed no capture source can give live video here; null while one may. */
  captureUnavailable(): string | null {
    return this.windows.captureUnavailable();
  }

  hasMirrorCapture(id: string): boolean {
    return this.windows.mirrorOf(id) !== undefined;
  }

  stopMirrorForNativeSession(id: string): void {
    const mirror = this.windows.mirrorOf(id);
    if (mirror) this.removeRealWindow(mirror.id);
  }

  captureVideoFrameAsBase64Png(windowId: string): Promise<string | null> {
    return this.windows.captureVideoFrameAsBase64Png(windowId);
  }

  captureWindowFrameBase64Png(windowId: string, maxWidth = DEFAULT_FRAME_WIDTH): Promise<string | null> {
    return this.windows.captureWindowFrameBase64Png(windowId, maxWidth);
  }

  reindexZOrder(): void {
    this.windows.reindexZOrder();
  }

  getVirtualWindows(): TrackedWindow[] {
    return this.windows.getVirtualWindows();
  }

  getNativeWindowsSnapshot(): TrackedWindow[] {
    return this.windows.getNativeWindowsSnapshot();
  }

  subscribeToWindows = (listener: (windows: TrackedWindow[]) => void): (() => void) => this.windows.subscribe(listener);

  subscribe = (listener: (sessions: DesktopSession[]) => void): (() => void) => this.sessions.subscribe(listener);

  registerTransientNativeWindow(dialog: TransientWindow): void {
    const window = this.windows.registerDialog(dialog);
    // Outside the cap: the guard must reach a dialog even with every session slot taken.
    if (!this.sessions.has(dialog.windowId)) this.sessions.add(window);
  }

  unregisterTransientNativeWindow(windowId: string): void {
    this.windows.dropDialog(windowId);
    this.sessions.forget(windowId);
    this.windows.reindexZOrder();
    this.sessions.notify();
  }

  focusWindow(id: string): Promise<void> {
    return this.windows.focus(id);
  }

  // ---- sessions

  startSession(windowId: string): Promise<DesktopSession> {
    return this.sessions.start(windowId, this.windows.find(windowId));
  }

  stopSession(id?: string): ActionResult {
    for (const key of this.sessions.hostSessionKeys(id)) {
      this.sessions.forget(key);
      this.stopMirrorForNativeSession(key);
    }
    this.sessions.notify();
    return { success: true, timestamp: this.deps.clock.now(), message: "Session(s) stopped" };
  }

  emergencyStop(): void {
    this.stopSession();
  }

  registerEnvironmentSessions(environmentId: string, surfaces: EnvironmentSurface[]): void {
    this.sessions.registerEnvironmentSessions(environmentId, surfaces);
  }

  unregisterEnvironmentSessions(environmentId: string): void {
    this.sessions.unregisterEnvironmentSessions(environmentId);
  }

  touchEnvironmentSession(surfaceId: string): void {
    this.sessions.touchEnvironmentSession(surfaceId);
  }

  async ensureSessionForWindowId(id: string): Promise<void> {
    if (this.sessions.has(id) || !this.windows.find(id)) return;
    try {
      await this.startSession(id);
    } catch {
      // A full session list leaves the window untracked.
    }
  }

  pickActiveTargetWindowId(preferNative: boolean): string | null {
    return this.sessions.pickActiveTargetWindowId(preferNative);
  }

  getPrimaryTrackedWindowId(): string | null {
    return this.sessions.pickActiveTargetWindowId(true);
  }

  /** The most recently used tracked native window, of `program` only when one is named. */
  getBestNativeSessionWindowId(program = ""): string | null {
    return this.sessions.getBestNativeSessionWindowId(program);
  }

  hasTrackedNativeSession(): boolean {
    return this.getBestNativeSessionWindowId() !== null;
  }

  getHostSessionsSync(): DesktopSession[] {
    return this.sessions.getHostSessionsSync();
  }

  getAllSessionsSync(): DesktopSession[] {
    return this.sessions.getAllSessionsSync();
  }

  getDesktopStateSnapshot() {
    return {
      sessions: this.sessions.byKey(),
      zOrder: this.windows.getVirtualWindows(),
      groups: this.sessions.getGroups(),
      timestamp: this.deps.clock.now(),
    };
  }

  createWindowGroup(name: string, value: unknown): ActionResult {
    this.sessions.setGroup(name, value);
    return { success: true, timestamp: this.deps.clock.now() };
  }

  removeWindowGroup(name: string): ActionResult {
    this.sessions.removeGroup(name);
    return { success: true, timestamp: this.deps.clock.now() };
  }

  getWindowGroups(): Record<string, unknown> {
    return this.sessions.getGroups();
  }

  // ---- actions

  setMacroRecordingActive(active: boolean): void {
    this.actions.setMacroRecordingActive(active);
  }

  setMacroRecorderSink(sink: MacroRecorderSink | null): void {
    this.actions.setMacroRecorderSink(sink);
  }

  /** One plan action for `actor`: someone else's inputs are judged by its gate, each just before it goes out. */
  /**
   * A mission's step names the program its window must be of (`binding`); the other roads act on
   * whichever tracked window they name.
   */
  executeAction(
    action: string,
    params: Params,
    actor: Actor,
    binding: WindowBinding = ANY_WINDOW,
  ): Promise<ActionResult> {
    return this.actions.executeAction(action, params, actor, binding);
  }

  requestAction(request: { action: string; params?: Params }, actor: Actor): Promise<ActionResult> {
    return this.actions.requestAction(request, actor, ANY_WINDOW);
  }

  /** The window an action with these params would go to now, or why it would go nowhere. */
  chooseDispatchWindow(params: Params, input: boolean, binding: WindowBinding): WindowChoice {
    return chooseDispatchWindow(this.sessions, params.windowId, input, binding);
  }

  /** The program of a tracked window; "" when it has no session. */
  programOfTrackedWindow(windowId: string): string {
    return this.sessions.programOf(windowId);
  }

  resolveTargetWindowId(params: Params): string | null {
    return this.actions.resolveTargetWindowId(params);
  }

  // ---- elements, pages and the clipboard

  resolveElementAnchor(hwnd: number, anchor: Params): Promise<ElementMatch | null> {
    return this.locator.resolveElementAnchor(hwnd, anchor);
  }

  findElementByText(hwnd: number, target: TextTarget): Promise<ElementMatch | null> {
    return this.locator.findElementByText(hwnd, target);
  }

  captureElementAt(x: number, y: number): Promise<Params | null> {
    return this.locator.captureElementAt(x, y);
  }

  probeElementState(windowId: string, locator: Params): Promise<Params | null> {
    return this.locator.probeElementState(windowId, locator);
  }

  /** The element a click with these params would press, read with the window in front. */
  elementUnderClick(windowId: string, params: Params): Promise<ClickTarget | null> {
    return elementUnderClick(this.targetDeps(), windowId, params);
  }

  /** The control holding the keyboard focus of the window, read with the window in front. */
  focusedElement(windowId: string): Promise<TargetIdentity | null> {
    return focusedElement(this.targetDeps(), windowId);
  }

  private targetDeps() {
    return { door: this.deps.door, windows: this.windows, locator: this.locator };
  }

  cdpSessionForWindow(windowId: string): Promise<CdpSession | null> {
    return this.pages.cdpSessionForWindow(windowId);
  }

  tryCdpNavigate(windowId: string, url: string): Promise<boolean> {
    return this.pages.tryCdpNavigate(windowId, url);
  }

  cdpScrapePage(windowId: string): Promise<{ text: string; url: string } | null> {
    return this.pages.cdpScrapePage(windowId);
  }

  openUrl(url: string): Promise<void> {
    return this.pages.openUrl(url);
  }

  readClipboardText(): Promise<string | null> {
    return readClipboardText(this.deps.door, this.deps.browserClipboard);
  }
}
