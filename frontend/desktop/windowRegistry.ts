// The windows the desktop service knows: the OS list with the dialogs the guard registered in
// front, the screen-capture windows and mirrors with their streams, their z-order, and one frame
// of a window as PNG.

import type { Clock } from "../common/clock";
import { errorText } from "../common/errorText";
import { ListenerSet, type Listener } from "../common/listenerSet";
import type { DesktopWorldModelService } from "../worldModel/desktopWorldModelService";
import type { RandomText } from "../worldModel/worldState";
import type { DesktopDoor } from "./desktopDoor";
import { nativeHandleOf } from "./nativeWindowId";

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
export type PickedStream = { stream: CaptureStream } | { error: string };

/**
 * The webview's refusals by their error names, as one plain line; a refusal by any other name reads
 * its own text, since the reason of a name outside the table is not known here.
 */
const SHARE_REFUSAL_REASONS: Record<string, string> = {
  NotAllowedError: "sharing was refused or cancelled",
  AbortError: "the picker was closed",
  NotFoundError: "there is no screen or window to share",
  NotReadableError: "the screen could not be read",
  NotSupportedError: "this window offers no screen picker",
  // Asked for any screen or window at all, so no source could answer the request.
  OverconstrainedError: "no capture source is available",
  InvalidStateError: "the picker opens only from a click",
};
/** Only for a refusal that carries no text of its own. */
const SHARE_REFUSAL_FALLBACK = "no capture source is available";

function refusalField(error: unknown, field: "name" | "message"): string {
  if (typeof error !== "object" || error === null) return "";
  const value = (error as Record<string, unknown>)[field];
  return typeof value === "string" ? value : "";
}

/**
 * Refusals that say no source can answer any pick (there is no picker, or nothing to share), as
 * opposed to a user who closed the picker or a pick made outside a click, which a later pick mends.
 */
const NO_SOURCE_REFUSALS: ReadonlySet<string> = new Set(["NotFoundError", "NotSupportedError", "OverconstrainedError"]);

function meansNoSource(error: unknown): boolean {
  const name = refusalField(error, "name");
  if (NO_SOURCE_REFUSALS.has(name)) return true;
  const own = (typeof error === "string" ? error : refusalField(error, "message")).trim();
  return !Object.hasOwn(SHARE_REFUSAL_REASONS, name) && !own;
}

export function screenShareRefusal(error: unknown): string {
  const name = refusalField(error, "name");
  const own = (typeof error === "string" ? error : refusalField(error, "message")).trim();
  const reason = Object.hasOwn(SHARE_REFUSAL_REASONS, name)
    ? SHARE_REFUSAL_REASONS[name]
    : own || SHARE_REFUSAL_FALLBACK;
  return `Screen sharing is not available here: ${reason}`;
}

export interface ScreenCaptureAccess {
  pick(): Promise<CaptureStream>;
  grabFramePng(stream: CaptureStream): Promise<string | null>;
}

/** A dialog the guard found, shown in front of the OS list until it is unregistered. */
export interface TransientWindow {
  windowId: string;
  title: string;
  processName: string;
  bounds: Bounds;
  hwnd: number;
  pid?: number;
  ownerWindowId?: string;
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

export interface WindowRegistryDeps {
  door: DesktopDoor;
  clock: Clock;
  random: RandomText;
  world: Pick<DesktopWorldModelService, "ensureLoaded" | "syncFromNativeWindows">;
  screenCapture?: ScreenCaptureAccess;
  log?: (level: "info" | "warn", message: string) => void;
  /** Whether a session tracks the window: tracked native windows are synced into the world model. */
  isTracked(windowId: string): boolean;
  /** A capture stream ended by itself (the user stopped sharing). */
  onCaptureEnded(windowId: string): void;
}

/** The first capture window is placed here, each later one a step down and to the right. */
const CAPTURE_ORIGIN = 50;
const CAPTURE_CASCADE = 30;
const CAPTURE_DEFAULT_SIZE = { width: 1024, height: 768 };
/** Windows Windows parks off screen (minimised) sit at about -32000. */
const OFF_SCREEN = -30000;

const stripDataUrl = (png: unknown): string | null =>
  typeof png === "string" && png ? png.replace(/^data:[^,]*,/, "") || null : null;

const NO_PICKER = "Screen capture needs the app's window (no capture picker here).";

const copyOf = (window: TrackedWindow): TrackedWindow => ({ ...window, bounds: { ...window.bounds } });

export class WindowRegistry {
  private native: TrackedWindow[] = [];
  private capture: TrackedWindow[] = [];
  private readonly dialogs = new Map<string, TrackedWindow>();
  private readonly streams = new Map<string, CaptureStream>();
  private readonly listeners = new ListenerSet<TrackedWindow[]>();
  private noSourceRefusal: string | null = null;

  constructor(private readonly deps: WindowRegistryDeps) {}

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
    const tracked = this.native.filter((w) => this.deps.isTracked(w.id));
    if (tracked.length) {
      await this.deps.world.ensureLoaded();
      this.deps.world.syncFromNativeWindows(tracked);
    }
    return { ok: true, count: this.native.length };
  }

  find(id: string): TrackedWindow | undefined {
    return this.native.find((w) => w.id === id) ?? this.capture.find((w) => w.id === id);
  }

  isDialog(id: string): boolean {
    return this.dialogs.has(id);
  }

  /** The native handle of a listed window, else the one in a native id. */
  handleOf(id: string): number | null {
    return this.find(id)?.native_hwnd ?? nativeHandleOf(id);
  }

  // ---- capture windows and mirrors

  /**
   * Asks the page's picker before anything is awaited, so a call made in a click keeps the click's
   * gesture, which the webview requires of the picker.
   */
  async pickStream(): Promise<PickedStream> {
    if (!this.deps.screenCapture) return { error: this.noSource(NO_PICKER) };
    try {
      const stream = await this.deps.screenCapture.pick();
      this.setNoSource(null);
      return { stream };
    } catch (error) {
      const refusal = screenShareRefusal(error);
      return { error: meansNoSource(error) ? this.noSource(refusal) : refusal };
    }
  }

  /** Why no capture source can give live video here, once a pick has shown it; null until then. */
  captureUnavailable(): string | null {
    return this.noSourceRefusal;
  }

  private noSource(refusal: string): string {
    this.setNoSource(refusal);
    return refusal;
  }

  // The views that offer a mirror read it with the window list, so a change is told to its listeners.
  private setNoSource(refusal: string | null): void {
    if (this.noSourceRefusal === refusal) return;
    this.noSourceRefusal = refusal;
    this.listeners.notify(this.getVirtualWindows());
  }

  addCaptureWindow(stream: CaptureStream, title: string, mirrors?: string): TrackedWindow {
    const n = this.capture.length;
    const id = `win_${this.deps.clock.now()}_${this.deps.random(5)}`;
    const offset = CAPTURE_ORIGIN + CAPTURE_CASCADE * n;
    const window: TrackedWindow = {
      window_id: id,
      id,
      title,
      process_name: "host_os_window",
      bounds: {
        x: offset,
        y: offset,
        width: stream.width || CAPTURE_DEFAULT_SIZE.width,
        height: stream.height || CAPTURE_DEFAULT_SIZE.height,
      },
      is_visible: true,
      is_minimized: false,
      z_index: 0,
    };
    if (mirrors !== undefined) window.mirrors_native_window_id = mirrors;
    this.capture.unshift(window);
    this.streams.set(id, stream);
    stream.onEnded(() => {
      if (this.streams.get(id) === stream) this.deps.onCaptureEnded(id);
    });
    this.reindexZOrder();
    return window;
  }

  /** Drops a capture window and stops its stream; false when there is none. The caller reindexes. */
  dropCaptureWindow(id: string): boolean {
    if (!this.capture.some((w) => w.id === id)) return false;
    this.capture = this.capture.filter((w) => w.id !== id);
    const stream = this.streams.get(id);
    this.streams.delete(id);
    stream?.stop();
    return true;
  }

  mirrorOf(nativeId: string): TrackedWindow | undefined {
    return this.capture.find((w) => w.mirrors_native_window_id === nativeId);
  }

  /** The live stream of a capture window, or of the mirror of a native window. */
  getStream(id: string): CaptureStream | null {
    const mirror = this.mirrorOf(id);
    return this.streams.get(id) ?? (mirror ? this.streams.get(mirror.id) : undefined) ?? null;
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
  async captureWindowFrameBase64Png(windowId: string, maxWidth: number): Promise<string | null> {
    if (this.getStream(windowId)) {
      const frame = await this.captureVideoFrameAsBase64Png(windowId);
      if (frame) return frame;
    }
    const window = this.find(windowId);
    const door = this.deps.door;
    if (window?.native_hwnd === undefined || !door.isShell() || !door.isWindows()) return null;
    const b = window.bounds;
    if (!(b.width > 0 && b.height > 0) || b.x <= OFF_SCREEN || b.y <= OFF_SCREEN) return null;
    try {
      return stripDataUrl(await door.invoke<unknown>("capture_window_png", { hwnd: window.native_hwnd, maxWidth }));
    } catch {
      return null;
    }
  }

  // ---- order and the list

  /** Capture windows first (mirrors share one rank), then native windows in list order. */
  reindexZOrder(): void {
    const plain = this.capture.filter((w) => !w.mirrors_native_window_id);
    plain.forEach((w, index) => (w.z_index = index));
    for (const w of this.capture) if (w.mirrors_native_window_id) w.z_index = plain.length;
    this.native.forEach((w, index) => (w.z_index = plain.length + index));
    this.listeners.notify(this.getVirtualWindows());
  }

  getVirtualWindows(): TrackedWindow[] {
    return [...this.capture.filter((w) => !w.mirrors_native_window_id), ...this.native]
      .sort((a, b) => a.z_index - b.z_index)
      .map(copyOf);
  }

  getNativeWindowsSnapshot(): TrackedWindow[] {
    return this.native.map(copyOf);
  }

  subscribe = (listener: Listener<TrackedWindow[]>): (() => void) =>
    this.listeners.subscribeWithCurrent(listener, this.getVirtualWindows());

  /** Puts the dialog in front of the list and reindexes. */
  registerDialog(dialog: TransientWindow): TrackedWindow {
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
    return window;
  }

  /** Drops the dialog from the list; the caller reindexes. */
  dropDialog(windowId: string): void {
    this.dialogs.delete(windowId);
    this.native = this.native.filter((w) => w.id !== windowId);
  }

  /** Brings the window in front, on the OS too when it is a native one. */
  async focus(id: string): Promise<void> {
    const hwnd = nativeHandleOf(id);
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
}
