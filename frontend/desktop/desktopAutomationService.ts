// The frontend's one entry to the user's OS windows: the window list, the tracked sessions, and
// plan actions (focus, click, type, keys, scroll, navigate, wait, shell) on the chosen window
// through the native desktop commands.

import type { Clock, TimerApi } from "../common/clock";
import { sleepOn } from "../common/clock";
import { type RunWaitService, formatWaitDuration, waitDurationMs } from "../plan/runWaitService";
import { errorText } from "../shell/native";
import type { DesktopWorldModelService } from "../worldModel/desktopWorldModelService";
import { type RandomText, randomBase36 } from "../worldModel/worldState";
import {
  type Params,
  type TextTarget,
  extractTextTarget,
  isBrowserProcess,
  isHttpUrl,
  keysOf,
  maskSecretText,
  normalizeActionName,
  normalizeStepParams,
  repairUrlScheme,
  typedTextOf,
} from "./actionParams";

export * from "./actionParams";

export const MAX_SESSIONS = 8;
export const MACRO_ELEMENT_ANCHOR_KEY = "__elementAnchor";
const INPUT_KINDS = new Set(["click", "type", "keys", "scroll", "move"]);
const RECORDED_ANCHOR_METHODS = new Set(["uia_automation_id", "uia_name_type", "uia_path"]);
const CLIPBOARD_ARGS = [
  "/c",
  "powershell",
  "-NoProfile",
  "-Command",
  "[Console]::OutputEncoding=[System.Text.Encoding]::UTF8; Get-Clipboard -Raw",
];

export interface Bounds {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface TrackedWindow {
  window_id: string;
  id: string;
  title: string;
  process_name: string;
  bounds: Bounds;
  is_visible: true;
  is_minimized: false;
  z_index: number;
  native_hwnd?: number;
  native_pid?: number;
  mirrors_native_window_id?: string;
  is_dialog?: boolean;
  owner_window_id?: string;
}

export interface DesktopSession {
  id: string;
  target_window_id: string;
  target_title: string;
  target_process: string;
  started_at: number;
  last_action_at: number | null;
  action_count: number;
  state: "active";
  scope?: "environment";
  environment_id?: string;
  driver_id?: string;
  native_window_id?: string;
}

export interface ActionResult {
  success: boolean;
  message?: string;
  timestamp: number;
  failureReason?: "resolution";
  meta?: { elementResolved: true; elementMethod: string };
}

export interface ElementMatch {
  screenX: number;
  screenY: number;
  method: string;
  matchedName: string | null;
}

/** The native door and shell plugin, as the service uses them. */
export interface DesktopDoor {
  isShell(): boolean;
  isWindows(): boolean;
  invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T>;
  execute(args: string[]): Promise<{ code: number | null; stdout: string; stderr: string }>;
  openUrl(url: string): Promise<void>;
}

/** DevTools page access; the default answers "no browser". */
export interface CdpBrowserService {
  sessionForWindow(title: string, port: number): Promise<CdpSession | null>;
}
export interface CdpSession {
  navigate(url: string): Promise<boolean>;
  pageText(): Promise<{ text: string; url: string } | null>;
  close(): Promise<void>;
}

export interface MacroRecorderSink {
  recordEvent(kind: string, windowId: string, params: Params, bounds: Bounds | undefined): void;
}

export interface VisionLocator {
  locate(windowId: string, text: string): Promise<{ screenX: number; screenY: number; confidence: number } | null>;
}

export interface PreStepSnapshot {
  snapshotPreStep(): Promise<void>;
}

/** A live screen-capture stream picked in the page's capture dialog. */
export interface CaptureStream {
  /** The shared surface's label, and its size when the track reports one. */
  readonly label: string;
  readonly width?: number;
  readonly height?: number;
  onEnded(listener: () => void): void;
  stop(): void;
}

/** The page's screen capture: the picker and one frame of a stream as PNG Base64 (no data-URL prefix). */
export interface ScreenCaptureAccess {
  pick(): Promise<CaptureStream>;
  grabFramePng(stream: CaptureStream): Promise<string | null>;
}

/** A page of a running Private Workspace, as its sessions mirror it. */
export interface EnvironmentSurface {
  surfaceId: string;
  title: string;
  driverId: string;
  nativeWindowId?: string;
}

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

interface NativeRow {
  hwnd: number;
  title: string;
  processName: string;
  pid: number;
  x: number;
  y: number;
  width: number;
  height: number;
}

type Listener<T> = (value: T) => void;

const nativeHandle = (id: string): number | null => {
  if (!id.startsWith("native_")) return null;
  const text = id.slice("native_".length);
  return /^\d+$/.test(text) && Number(text) > 0 ? Number(text) : null;
};

const stripDataUrl = (png: unknown): string | null =>
  typeof png === "string" && png ? png.replace(/^data:[^,]*,/, "") || null : null;

function fail(message: string, timestamp: number, resolution = false): ActionResult {
  const result: ActionResult = { success: false, message, timestamp };
  if (resolution) result.failureReason = "resolution";
  return result;
}

export class DesktopAutomationService {
  private native: TrackedWindow[] = [];
  private capture: TrackedWindow[] = [];
  private readonly dialogs = new Map<string, TrackedWindow>();
  private readonly sessions = new Map<string, DesktopSession>();
  private readonly windowListeners = new Set<Listener<TrackedWindow[]>>();
  private readonly sessionListeners = new Set<Listener<DesktopSession[]>>();
  private readonly groups = new Map<string, unknown>();
  private sessionCounter = 0;
  private macroRecording = false;
  private recorder: MacroRecorderSink | null = null;
  private readonly streams = new Map<string, CaptureStream>();
  private readonly sleep: (ms: number) => Promise<void>;
  private readonly random: RandomText;

  constructor(private readonly deps: DesktopAutomationDeps) {
    this.sleep = sleepOn(deps.timers);
    this.random = deps.random ?? randomBase36;
  }

  // ---- window list

  async refreshNativeWindows(): Promise<{ ok: boolean; count: number; error?: string }> {
    if (!this.deps.door.isShell())
      return { ok: false, count: 0, error: "Run the desktop app to list OS windows (browser mode cannot)." };
    let rows: NativeRow[];
    try {
      rows = await this.deps.door.invoke<NativeRow[]>("list_native_windows");
    } catch (error) {
      return { ok: false, count: 0, error: errorText(error) };
    }
    const listed: TrackedWindow[] = rows.map((row, index) => {
      const window: TrackedWindow = {
        window_id: `native_${row.hwnd}`,
        id: `native_${row.hwnd}`,
        title: row.title,
        process_name: row.processName,
        bounds: { x: row.x, y: row.y, width: row.width, height: row.height },
        is_visible: true,
        is_minimized: false,
        z_index: index,
        native_hwnd: row.hwnd,
      };
      if (typeof row.pid === "number") window.native_pid = row.pid;
      return window;
    });
    const missing = [...this.dialogs.values()].filter((dialog) => !listed.some((w) => w.id === dialog.id));
    this.native = [...missing, ...listed];
    this.reindexZOrder();
    const tracked = this.native.filter((w) => this.sessions.has(w.id));
    if (tracked.length) {
      await this.deps.world.ensureLoaded();
      this.deps.world.syncFromNativeWindows(tracked);
    }
    return { ok: true, count: this.native.length };
  }

  // ---- capture windows and mirrors

  /** A standalone screen share from the page's capture picker, placed in front. */
  async addRealWindow(): Promise<{ ok: boolean; windowId?: string; error?: string }> {
    const picked = await this.pickStream();
    if ("error" in picked) return { ok: false, error: picked.error };
    const window = this.addCaptureWindow(picked.stream, picked.stream.label || "Shared Window");
    return { ok: true, windowId: window.id };
  }

  /** A mirror of a tracked native window: the picture that frame capture and vision read. */
  async addCaptureForSession(nativeId: string): Promise<{ ok: boolean; error?: string }> {
    const session = this.sessions.get(nativeId);
    if (!session) return { ok: false, error: "Start a Track session for this window first." };
    if (!nativeId.startsWith("native_"))
      return {
        ok: false,
        error: "Session mirror is only for native OS windows (native_*). This session already is screen capture.",
      };
    if (nativeHandle(nativeId) === null) return { ok: false, error: "Invalid native window id." };
    if (this.deps.door.isShell()) {
      // In front, the window is the one the picker offers first.
      await this.focusWindow(nativeId);
      await this.sleep(150);
    }
    const picked = await this.pickStream();
    if ("error" in picked) return { ok: false, error: picked.error };
    this.stopMirrorForNativeSession(nativeId);
    this.addCaptureWindow(picked.stream, `Mirror · ${session.target_title || picked.stream.label}`, nativeId);
    return { ok: true };
  }

  removeRealWindow(id: string): void {
    if (!this.capture.some((w) => w.id === id)) return;
    this.capture = this.capture.filter((w) => w.id !== id);
    const stream = this.streams.get(id);
    this.streams.delete(id);
    stream?.stop();
    this.sessions.delete(id);
    this.reindexZOrder();
    this.notifySessions();
  }

  /** The live stream of a capture window, or of the mirror of a native window. */
  getStream(id: string): CaptureStream | null {
    const mirror = this.mirrorOf(id);
    return this.streams.get(id) ?? (mirror ? this.streams.get(mirror.id) : undefined) ?? null;
  }

  hasMirrorCapture(id: string): boolean {
    return this.mirrorOf(id) !== undefined;
  }

  stopMirrorForNativeSession(id: string): void {
    const mirror = this.mirrorOf(id);
    if (mirror) this.removeRealWindow(mirror.id);
  }

  // ---- frame capture

  async captureVideoFrameAsBase64Png(windowId: string): Promise<string | null> {
    const stream = this.getStream(windowId);
    if (!stream || !this.deps.screenCapture) return null;
    try {
      return stripDataUrl(await this.deps.screenCapture.grabFramePng(stream));
    } catch {
      return null;
    }
  }

  /** The mirror's frame, else the screen area of a native window (none for a minimised one). */
  async captureWindowFrameBase64Png(windowId: string, maxWidth = 1280): Promise<string | null> {
    if (this.getStream(windowId)) {
      const frame = await this.captureVideoFrameAsBase64Png(windowId);
      if (frame) return frame;
    }
    const window = this.findWindow(windowId);
    const door = this.deps.door;
    if (window?.native_hwnd === undefined || !door.isShell() || !door.isWindows()) return null;
    const b = window.bounds;
    if (!(b.width > 0 && b.height > 0) || b.x <= -30000 || b.y <= -30000) return null;
    try {
      return stripDataUrl(await door.invoke<unknown>("capture_window_png", { hwnd: window.native_hwnd, maxWidth }));
    } catch {
      return null;
    }
  }

  /** Capture windows first (mirrors share one rank), then native windows in list order. */
  reindexZOrder(): void {
    const plain = this.capture.filter((w) => !w.mirrors_native_window_id);
    plain.forEach((w, index) => (w.z_index = index));
    for (const w of this.capture) if (w.mirrors_native_window_id) w.z_index = plain.length;
    this.native.forEach((w, index) => (w.z_index = plain.length + index));
    this.notifyWindows();
  }

  getVirtualWindows(): TrackedWindow[] {
    return [...this.capture.filter((w) => !w.mirrors_native_window_id), ...this.native]
      .sort((a, b) => a.z_index - b.z_index)
      .map((w) => ({ ...w, bounds: { ...w.bounds } }));
  }

  getNativeWindowsSnapshot(): TrackedWindow[] {
    return this.native.map((w) => ({ ...w, bounds: { ...w.bounds } }));
  }

  subscribeToWindows(listener: Listener<TrackedWindow[]>): () => void {
    this.windowListeners.add(listener);
    listener(this.getVirtualWindows());
    return () => void this.windowListeners.delete(listener);
  }

  subscribe(listener: Listener<DesktopSession[]>): () => void {
    this.sessionListeners.add(listener);
    listener(this.getAllSessionsSync());
    return () => void this.sessionListeners.delete(listener);
  }

  registerTransientNativeWindow(dialog: {
    windowId: string;
    title: string;
    processName: string;
    bounds: Bounds;
    hwnd: number;
    pid?: number;
    ownerWindowId?: string;
  }): void {
    const window: TrackedWindow = {
      window_id: dialog.windowId,
      id: dialog.windowId,
      title: dialog.title,
      process_name: dialog.processName,
      bounds: { ...dialog.bounds },
      is_visible: true,
      is_minimized: false,
      z_index: 0,
      native_hwnd: dialog.hwnd,
      is_dialog: true,
    };
    if (dialog.pid !== undefined) window.native_pid = dialog.pid;
    if (dialog.ownerWindowId !== undefined) window.owner_window_id = dialog.ownerWindowId;
    this.dialogs.set(dialog.windowId, window);
    this.native = [window, ...this.native.filter((w) => w.id !== dialog.windowId)];
    this.reindexZOrder();
    // Outside the cap: the guard must reach a dialog even with every session slot taken.
    if (!this.sessions.has(dialog.windowId)) this.addSession(window);
  }

  unregisterTransientNativeWindow(windowId: string): void {
    this.dialogs.delete(windowId);
    this.native = this.native.filter((w) => w.id !== windowId);
    this.sessions.delete(windowId);
    this.reindexZOrder();
    this.notifySessions();
  }

  async focusWindow(id: string): Promise<void> {
    const hwnd = nativeHandle(id);
    if (hwnd !== null && this.deps.door.isShell()) {
      try {
        await this.deps.door.invoke("focus_native_window", { hwnd });
      } catch (error) {
        this.deps.log?.("warn", `focus_native_window failed: ${errorText(error)}`);
      }
    }
    for (const list of [this.native, this.capture]) {
      const index = list.findIndex((w) => w.id === id);
      if (index > 0) list.unshift(...list.splice(index, 1));
    }
    this.reindexZOrder();
  }

  // ---- sessions

  async startSession(windowId: string): Promise<DesktopSession> {
    // Dialog sessions sit outside the cap; workspace sessions count.
    const counted = [...this.sessions.keys()].filter((id) => !this.dialogs.has(id)).length;
    if (counted >= MAX_SESSIONS) throw new Error("Maximum concurrent sessions (8) reached.");
    const window = this.findWindow(windowId);
    if (!window) throw new Error(`Window ${windowId} not found`);
    const session = this.addSession(window);
    if (window.native_hwnd !== undefined) {
      await this.deps.world.ensureLoaded();
      const location = this.deps.world.upsertLocation(window.native_hwnd, window.title, window.process_name, {
        width: window.bounds.width,
        height: window.bounds.height,
      });
      this.deps.world.appendTimeline({
        ts: this.deps.clock.now(),
        type: "track",
        locationId: location.id,
        outcome: "ok",
        note: "",
      });
    }
    return { ...session };
  }

  stopSession(id?: string): ActionResult {
    const stopped = [...this.sessions].filter(
      ([key, s]) => s.scope !== "environment" && (id === undefined || key === id || s.id === id),
    );
    for (const [key] of stopped) {
      this.sessions.delete(key);
      this.stopMirrorForNativeSession(key);
    }
    this.notifySessions();
    return { success: true, timestamp: this.deps.clock.now(), message: "Session(s) stopped" };
  }

  emergencyStop(): void {
    this.stopSession();
  }

  /** Mirrors a running workspace's pages as sessions, keeping what is known of pages seen before. */
  registerEnvironmentSessions(environmentId: string, surfaces: EnvironmentSurface[]): void {
    const now = this.deps.clock.now();
    const listed = new Set(surfaces.map((surface) => surface.surfaceId));
    for (const [key, s] of this.sessions)
      if (s.scope === "environment" && s.environment_id === environmentId && !listed.has(key))
        this.sessions.delete(key);
    for (const surface of surfaces) {
      const known = this.sessions.get(surface.surfaceId);
      const session: DesktopSession = {
        id: surface.surfaceId,
        target_window_id: surface.surfaceId,
        target_title: surface.title,
        target_process: surface.driverId,
        started_at: known?.started_at ?? now,
        last_action_at: known?.last_action_at ?? null,
        action_count: known?.action_count ?? 0,
        state: "active",
        scope: "environment",
        environment_id: environmentId,
        driver_id: surface.driverId,
      };
      if (surface.nativeWindowId) session.native_window_id = surface.nativeWindowId;
      this.sessions.set(surface.surfaceId, session);
    }
    this.notifySessions();
  }

  unregisterEnvironmentSessions(environmentId: string): void {
    for (const [key, s] of this.sessions)
      if (s.scope === "environment" && s.environment_id === environmentId) this.sessions.delete(key);
    this.notifySessions();
  }

  touchEnvironmentSession(surfaceId: string): void {
    const session = this.sessions.get(surfaceId);
    if (session?.scope !== "environment") return;
    session.last_action_at = this.deps.clock.now();
    session.action_count += 1;
    this.notifySessions();
  }

  async ensureSessionForWindowId(id: string): Promise<void> {
    if (this.sessions.has(id) || !this.findWindow(id)) return;
    try {
      await this.startSession(id);
    } catch {
      // A full session list leaves the window untracked.
    }
  }

  pickActiveTargetWindowId(preferNative: boolean): string | null {
    const host = this.getHostSessionsSync();
    const recent = (list: DesktopSession[]) =>
      [...list].sort((a, b) => (b.last_action_at ?? b.started_at) - (a.last_action_at ?? a.started_at))[0];
    const natives = host.filter((s) => s.target_window_id.startsWith("native_"));
    const chosen = preferNative && natives.length ? recent(natives) : recent(host);
    return chosen?.target_window_id ?? null;
  }

  getPrimaryTrackedWindowId(): string | null {
    return this.pickActiveTargetWindowId(true);
  }

  getBestNativeSessionWindowId(): string | null {
    const natives = this.getHostSessionsSync().filter((s) => s.target_window_id.startsWith("native_"));
    return (
      [...natives].sort((a, b) => (b.last_action_at ?? b.started_at) - (a.last_action_at ?? a.started_at))[0]
        ?.target_window_id ?? null
    );
  }

  hasTrackedNativeSession(): boolean {
    return this.getBestNativeSessionWindowId() !== null;
  }

  getHostSessionsSync(): DesktopSession[] {
    return this.getAllSessionsSync().filter((s) => s.scope !== "environment");
  }

  getAllSessionsSync(): DesktopSession[] {
    return [...this.sessions.values()].map((s) => ({ ...s }));
  }

  getDesktopStateSnapshot() {
    return {
      sessions: Object.fromEntries([...this.sessions].map(([id, s]) => [id, { ...s }])),
      zOrder: this.getVirtualWindows(),
      groups: Object.fromEntries(this.groups),
      timestamp: this.deps.clock.now(),
    };
  }

  createWindowGroup(name: string, value: unknown): ActionResult {
    this.groups.set(name, value);
    return { success: true, timestamp: this.deps.clock.now() };
  }

  removeWindowGroup(name: string): ActionResult {
    this.groups.delete(name);
    return { success: true, timestamp: this.deps.clock.now() };
  }

  getWindowGroups(): Record<string, unknown> {
    return Object.fromEntries(this.groups);
  }

  setMacroRecordingActive(active: boolean): void {
    this.macroRecording = active;
  }

  setMacroRecorderSink(sink: MacroRecorderSink | null): void {
    this.recorder = sink;
  }

  // ---- actions

  async executeAction(action: string, params: Params = {}): Promise<ActionResult> {
    const name = normalizeActionName(action);
    if (name !== "wait") void this.deps.preStep?.snapshotPreStep().catch(() => {});
    if (name === "navigate") {
      const outcome = await this.actionNavigate(params);
      const result: ActionResult = { success: outcome.success, timestamp: this.deps.clock.now() };
      if (!outcome.success) {
        result.message = outcome.message ?? "navigate failed (check URL and tracked native_* window)";
        if (outcome.failureReason) result.failureReason = outcome.failureReason;
      }
      if (result.success) this.notifyRecorder("navigate", this.resolveTargetWindowId(params), params);
      return result;
    }
    if (name === "wait") {
      const result = await this.actionWait(params);
      const id = typeof params.windowId === "string" && this.sessions.has(params.windowId) ? params.windowId : null;
      if (result.success) this.notifyRecorder("wait", id, params);
      return result;
    }
    if (name === "code" || name === "shell" || name === "exec") {
      const ok = await this.actionShell(params);
      return ok
        ? { success: true, timestamp: this.deps.clock.now() }
        : fail("shell command failed or denied", this.deps.clock.now());
    }
    const step = normalizeStepParams(name, params);
    const result = await this.requestAction({ action: String(step.type), params: step });
    if (result.success) this.notifyRecorder(String(step.type), this.lastTarget, step);
    return result;
  }

  private lastTarget: string | null = null;

  async requestAction({ action, params = {} }: { action: string; params?: Params }): Promise<ActionResult> {
    const now = () => this.deps.clock.now();
    const kind = normalizeActionName(action);
    const input = INPUT_KINDS.has(kind);
    let id = typeof params.windowId === "string" && params.windowId ? params.windowId : null;
    if (id !== null && input && id.startsWith("win_")) id = this.getBestNativeSessionWindowId() ?? id;
    if (id !== null && !this.sessions.has(id)) return fail(`No active session for window ${id}`, now(), true);
    id ??= this.pickActiveTargetWindowId(input);
    if (id === null) return fail("No active desktop control session", now(), true);
    this.lastTarget = id;
    const session = this.sessions.get(id)!;
    session.last_action_at = now();
    session.action_count += 1;
    this.notifySessions();
    if (id.startsWith("win_") && input)
      return fail(
        'Screen-capture (win_*) mirrors the screen only — it cannot receive real mouse/keyboard. Click **OS** in Desktop Control, select the real browser row (id starts with native_), click **Track**. "Capture" alone is not enough for clicks/typing even if you see the right page.',
        now(),
        true,
      );
    const hwnd = this.findWindow(id)?.native_hwnd ?? nativeHandle(id);
    if (hwnd !== null && hwnd !== undefined) {
      if (!this.deps.door.isShell())
        return fail(
          "Native desktop actions only work in the Corvanthe Halyx desktop app (.exe), not in a browser dev session.",
          now(),
        );
      try {
        const result = await this.runNative(kind, id, hwnd, params);
        if (result) return result;
      } catch (error) {
        return fail(errorText(error), now());
      }
      if (input || kind === "mouse_down" || kind === "mouse_up")
        return fail(`Native step "${kind}" did not run (internal routing).`, now());
    }
    if (kind === "focus") {
      await this.focusWindow(id);
      await this.sleep(200);
      return { success: true, message: `Focused ${id}`, timestamp: now() };
    }
    await this.sleep(400);
    return fail(
      `No handler for action type "${kind}" on ${id}. Use click, type, keys, scroll, navigate, wait, or focus.`,
      now(),
    );
  }

  private async runNative(kind: string, id: string, hwnd: number, params: Params): Promise<ActionResult | null> {
    const now = () => this.deps.clock.now();
    const door = this.deps.door;
    switch (kind) {
      case "focus":
        await this.focusWindow(id);
        await this.sleep(200);
        return { success: true, message: `Focused ${id}`, timestamp: now() };
      case "click":
        return this.nativeClick(id, hwnd, params);
      case "type": {
        const text = typedTextOf(params);
        if (text === undefined) return fail("type: missing text (use text, content, prompt, or message)", now());
        const target = extractTextTarget(params);
        let focused: string | null = null;
        if (target) {
          const match = await this.findElementByText(hwnd, target);
          if (match) {
            await door.invoke("click_screen_native", {
              hwnd,
              screenX: match.screenX,
              screenY: match.screenY,
              button: "left",
            });
            await this.sleep(150);
            focused = match.matchedName ?? target.text;
          }
        }
        await door.invoke("type_text_native", { hwnd, text });
        await this.sleep(80);
        return {
          success: true,
          message: `typed text${focused !== null ? ` (focused "${focused}" first)` : ""}`,
          timestamp: now(),
        };
      }
      case "keys": {
        const keys = keysOf(params.keys);
        if (!keys.length) return fail("keys: missing keys[]", now());
        await door.invoke("send_keys_native", { hwnd, keys });
        await this.sleep(120);
        return { success: true, message: `keys: ${keys.join("+")}`, timestamp: now() };
      }
      case "scroll": {
        const raw = Number(params.delta ?? params.scroll ?? params.amount ?? 3);
        const delta = Number.isFinite(raw) ? Math.trunc(raw) : 3;
        await door.invoke("scroll_native", { hwnd, delta });
        await this.sleep(80);
        return { success: true, message: `scroll ${delta}`, timestamp: now() };
      }
      case "move":
        return fail("move is not implemented yet — use click at target coordinates instead.", now());
      default:
        return null;
    }
  }

  private async nativeClick(id: string, hwnd: number, params: Params): Promise<ActionResult> {
    const now = () => this.deps.clock.now();
    const window = this.findWindow(id);
    if (!window) return fail("Window not in list", now(), true);
    let point: { x: number; y: number } | null = null;
    let method: string | null = null;
    const target = extractTextTarget(params);
    if (typeof params.screenX === "number" && typeof params.screenY === "number") {
      point = { x: Math.round(params.screenX), y: Math.round(params.screenY) };
    } else if (params.elementAnchor && typeof params.elementAnchor === "object") {
      const match = await this.resolveElementAnchor(hwnd, params.elementAnchor as Params);
      this.recordElementResolutionOutcome(id, params.elementAnchor as Params, match);
      if (match) [point, method] = [{ x: match.screenX, y: match.screenY }, match.method];
    }
    if (!point && target) {
      const match = await this.findElementByText(hwnd, target);
      if (match) [point, method] = [{ x: match.screenX, y: match.screenY }, match.method];
      else {
        const seen = await this.locateByVision(id, target.text);
        if (seen)
          [point, method] = [{ x: seen.screenX, y: seen.screenY }, `vision:${Math.round(seen.confidence * 100)}`];
      }
      // A text target found nowhere clicks nothing: a fallback point may press an unintended control.
      if (!point)
        return fail(`click: target text "${target.text}" not found in the UI tree; nothing clicked`, now(), true);
    }
    if (!point) {
      const b = window.bounds;
      const relative = params.normalizedRel === true;
      const pick = (primary: unknown, secondary: unknown, half: number) => {
        const value = primary ?? secondary;
        return value === undefined || value === null ? (relative ? 0.5 : half) : Number(value);
      };
      let x = pick(params.relX, params.x, b.width / 2);
      let y = pick(params.relY, params.y, b.height / 2);
      if (relative) [x, y] = [x * b.width, y * b.height];
      if (!Number.isFinite(x) || !Number.isFinite(y)) return fail("click: need relX/relY (or screenX/screenY)", now());
      point = { x: Math.round(b.x + x), y: Math.round(b.y + y) };
    }
    if (this.macroRecording) {
      const anchor = await this.captureElementAt(point.x, point.y);
      if (anchor) params[MACRO_ELEMENT_ANCHOR_KEY] = anchor;
    }
    const button = typeof params.button === "string" ? params.button : "left";
    await this.deps.door.invoke("click_screen_native", { hwnd, screenX: point.x, screenY: point.y, button });
    await this.sleep(120);
    const result: ActionResult = {
      success: true,
      message: method ? `click ${method} (${point.x},${point.y})` : `click at (${point.x},${point.y})`,
      timestamp: now(),
    };
    if (method) result.meta = { elementResolved: true, elementMethod: method };
    return result;
  }

  private recordElementResolutionOutcome(windowId: string, anchor: Params, match: ElementMatch | null): void {
    const location = this.deps.world.findLocationByLastNativeWindowId(windowId);
    if (!location) return;
    const method = match
      ? match.method
      : typeof anchor.automationId === "string" && anchor.automationId
        ? "uia_automation_id"
        : "uia_name_type";
    if (RECORDED_ANCHOR_METHODS.has(method))
      this.deps.world.recordResolutionOutcome(location.id, method, match !== null);
  }

  async resolveElementAnchor(hwnd: number, anchor: Params): Promise<ElementMatch | null> {
    return this.matchOf("resolve_ui_element", { hwnd, locator: anchor }, "uia_automation_id");
  }

  async findElementByText(hwnd: number, target: TextTarget): Promise<ElementMatch | null> {
    return this.matchOf(
      "find_ui_element_by_text",
      { hwnd, query: target.text, controlTypeHint: target.controlTypeHint ?? null },
      "uia_text",
    );
  }

  async captureElementAt(x: number, y: number): Promise<Params | null> {
    try {
      return (await this.deps.door.invoke<Params | null>("capture_ui_element_at", { screenX: x, screenY: y })) ?? null;
    } catch {
      return null;
    }
  }

  async probeElementState(windowId: string, locator: Params): Promise<Params | null> {
    const hwnd = this.findWindow(windowId)?.native_hwnd ?? nativeHandle(windowId);
    if (hwnd === null || hwnd === undefined) return null;
    try {
      return (await this.deps.door.invoke<Params>("probe_ui_element", { hwnd, locator })) ?? null;
    } catch {
      return null;
    }
  }

  private async matchOf(cmd: string, args: Record<string, unknown>, defaultMethod: string) {
    try {
      const match = await this.deps.door.invoke<Params>(cmd, args);
      if (!match?.found || typeof match.screenX !== "number" || typeof match.screenY !== "number") return null;
      return {
        screenX: Math.round(match.screenX),
        screenY: Math.round(match.screenY),
        method: typeof match.method === "string" && match.method ? match.method : defaultMethod,
        matchedName: typeof match.matchedName === "string" ? match.matchedName : null,
      };
    } catch {
      return null;
    }
  }

  private async locateByVision(windowId: string, text: string) {
    if (!this.deps.settings().automation.visionClick || !this.deps.vision) return null;
    try {
      return await this.deps.vision.locate(windowId, text);
    } catch {
      return null;
    }
  }

  // ---- navigate, wait, shell, clipboard

  resolveTargetWindowId(params: Params): string | null {
    if (typeof params.windowId === "string" && this.sessions.has(params.windowId)) return params.windowId;
    return this.getBestNativeSessionWindowId();
  }

  private async actionNavigate(
    params: Params,
  ): Promise<{ success: boolean; message?: string; failureReason?: "resolution" }> {
    const candidates = [params.url, params.href, params.target, params.command].filter(
      (value): value is string => typeof value === "string",
    );
    const url = candidates.map(repairUrlScheme).find(isHttpUrl);
    if (url === undefined) {
      this.deps.log?.("warn", "navigate: missing url/href");
      return { success: false };
    }
    const id = this.resolveTargetWindowId(params);
    const window = id ? this.findWindow(id) : undefined;
    if (id && window?.native_hwnd !== undefined) {
      if (!isBrowserProcess(window.process_name))
        return {
          success: false,
          message: `navigate: "${window.process_name}" is not a browser window`,
          failureReason: "resolution",
        };
      if (await this.tryCdpNavigate(id, url)) return { success: true };
      if (!this.deps.door.isShell()) return { success: false };
      try {
        await this.deps.door.invoke("navigate_browser_to_url", { hwnd: window.native_hwnd, url });
        return { success: true };
      } catch (error) {
        this.deps.log?.("warn", `navigate_browser_to_url failed: ${errorText(error)}`);
        return { success: false };
      }
    }
    if (id?.startsWith("win_"))
      this.deps.log?.(
        "info",
        "navigate: a screen-capture window cannot drive an address bar; track the native browser window",
      );
    await this.openUrl(url);
    return { success: true };
  }

  async cdpSessionForWindow(windowId: string): Promise<CdpSession | null> {
    const settings = this.deps.settings().browserAutomation;
    const window = this.findWindow(windowId);
    if (!settings.cdpEnabled || !this.deps.cdp || !window) return null;
    if (!(this.deps.isChromiumProcess?.(window.process_name) ?? false)) return null;
    try {
      return await this.deps.cdp.sessionForWindow(window.title, settings.port || 9222);
    } catch {
      return null;
    }
  }

  async tryCdpNavigate(windowId: string, url: string): Promise<boolean> {
    const session = await this.cdpSessionForWindow(windowId);
    if (!session) return false;
    try {
      return await session.navigate(url);
    } catch {
      return false;
    } finally {
      await session.close().catch(() => {});
    }
  }

  async cdpScrapePage(windowId: string): Promise<{ text: string; url: string } | null> {
    const session = await this.cdpSessionForWindow(windowId);
    if (!session) return null;
    try {
      return await session.pageText();
    } catch {
      return null;
    } finally {
      await session.close().catch(() => {});
    }
  }

  async openUrl(url: string): Promise<void> {
    try {
      await this.deps.door.openUrl(url);
    } catch (error) {
      this.deps.log?.("warn", `openUrl failed: ${errorText(error)}`);
    }
  }

  private async actionWait(params: Params): Promise<ActionResult> {
    const ms = waitDurationMs(params);
    const outcome = await this.deps.runWait.hold({
      kind: "wait",
      label: `Waiting ${formatWaitDuration(ms)}`,
      totalMs: ms,
    });
    return outcome === "cancelled"
      ? fail("wait cancelled", this.deps.clock.now())
      : { success: true, timestamp: this.deps.clock.now() };
  }

  /** The low-level executor: the engine puts every shell step behind a person's approval first. */
  private async actionShell(params: Params): Promise<boolean> {
    const command = [params.command, params.shell].find((v): v is string => typeof v === "string");
    if (!command?.trim() || !this.deps.door.isShell()) return false;
    if (!this.deps.door.isWindows()) {
      this.deps.log?.("warn", "shell: only corvanthe-cmd (Windows) is configured");
      return false;
    }
    try {
      return (await this.deps.door.execute(["/c", command])).code === 0;
    } catch (error) {
      this.deps.log?.("warn", `shell failed: ${errorText(error)}`);
      return false;
    }
  }

  async readClipboardText(): Promise<string | null> {
    if (this.deps.door.isShell() && this.deps.door.isWindows()) {
      try {
        const output = await this.deps.door.execute(CLIPBOARD_ARGS);
        if (output.code === 0) {
          const text = output.stdout.replace(/\r?\n$/, "");
          return text ? text : null;
        }
      } catch {
        // Falls through to the page's clipboard.
      }
    }
    try {
      const text = this.deps.browserClipboard ? await this.deps.browserClipboard() : "";
      return typeof text === "string" && text ? text : null;
    } catch {
      return null;
    }
  }

  // ---- internals

  private findWindow(id: string): TrackedWindow | undefined {
    return this.native.find((w) => w.id === id) ?? this.capture.find((w) => w.id === id);
  }

  private mirrorOf(nativeId: string): TrackedWindow | undefined {
    return this.capture.find((w) => w.mirrors_native_window_id === nativeId);
  }

  private async pickStream(): Promise<{ stream: CaptureStream } | { error: string }> {
    if (!this.deps.screenCapture) return { error: "Screen capture needs the app's window (no capture picker here)." };
    try {
      return { stream: await this.deps.screenCapture.pick() };
    } catch (error) {
      return { error: errorText(error) };
    }
  }

  private addCaptureWindow(stream: CaptureStream, title: string, mirrors?: string): TrackedWindow {
    const n = this.capture.length;
    const id = `win_${this.deps.clock.now()}_${this.random(5)}`;
    const window: TrackedWindow = {
      window_id: id,
      id,
      title,
      process_name: "host_os_window",
      bounds: { x: 50 + 30 * n, y: 50 + 30 * n, width: stream.width || 1024, height: stream.height || 768 },
      is_visible: true,
      is_minimized: false,
      z_index: 0,
    };
    if (mirrors !== undefined) window.mirrors_native_window_id = mirrors;
    this.capture.unshift(window);
    this.streams.set(id, stream);
    stream.onEnded(() => {
      if (this.streams.get(id) === stream) this.removeRealWindow(id);
    });
    this.reindexZOrder();
    return window;
  }

  private addSession(window: TrackedWindow): DesktopSession {
    const now = this.deps.clock.now();
    const session: DesktopSession = {
      id: `da_${now}_${++this.sessionCounter}`,
      target_window_id: window.id,
      target_title: window.title,
      target_process: window.process_name,
      started_at: now,
      last_action_at: null,
      action_count: 0,
      state: "active",
    };
    this.sessions.set(window.id, session);
    this.notifySessions();
    return session;
  }

  private notifyRecorder(kind: string, windowId: string | null, params: Params): void {
    if (!this.recorder || !windowId) return;
    try {
      this.recorder.recordEvent(kind, windowId, maskSecretText(kind, params), this.findWindow(windowId)?.bounds);
    } catch {
      // The recorder's faults never fail the step.
    }
  }

  private notifyWindows(): void {
    const windows = this.getVirtualWindows();
    for (const listener of [...this.windowListeners]) listener(windows);
  }

  private notifySessions(): void {
    const sessions = this.getAllSessionsSync();
    for (const listener of [...this.sessionListeners]) listener(sessions);
  }
}
