// Right after an action: which tracked window is in front, the state of its element and of the
// focused control, and which windows appeared or disappeared since the pre-step snapshot. The
// element state gets 150 ms; a later answer is dropped and the result marked partial.

import type { TimerApi } from "../common/clock";
import { WithReplaceableDependencies } from "../common/replaceableDependencies";
import type { ElementProbe, PostState, PostStateElement, PostStateWindow } from "../plan/runTypes";
import { buildFingerprint } from "../worldModel/worldState";
import type { NativeDialogInfo } from "./dialogCandidates";
import { nativeHandleOf } from "./nativeWindowId";

export const POST_STATE_BUDGET_MS = 150;

export interface ListedWindow {
  id: string;
  title: string;
  process_name: string;
}

export interface PostStateDeps {
  /** The desktop shell on Windows. */
  available(): boolean;
  refreshNativeWindows(): Promise<{ ok: boolean }>;
  nativeWindows(): ListedWindow[];
  /** The owned pop-ups and dialogs (`list_native_dialogs`), which the window list leaves out. */
  listDialogs(): Promise<NativeDialogInfo[] | null>;
  uiaPostState(hwnd: number): Promise<{ root: ElementProbe | null; focused: ElementProbe | null } | null>;
  /** The page's monotonic clock in ms. */
  monotonicNow(): number;
  timers: TimerApi;
}

const entryOf = (w: ListedWindow): PostStateWindow => ({
  windowId: w.id,
  fingerprint: buildFingerprint(w.process_name, w.title),
  title: w.title,
  processName: w.process_name,
});

function elementOf(probe: ElementProbe | null | undefined): PostStateElement | undefined {
  if (!probe || typeof probe !== "object" || !probe.identity || typeof probe.identity !== "object") return undefined;
  const element: PostStateElement = {
    identity: probe.identity,
    enabled: probe.enabled,
    visible: probe.visible,
    value: probe.value,
  };
  if (probe.isPassword !== undefined) element.isPassword = probe.isPassword;
  return element;
}

/**
 * The tracked windows and the dialogs they own: a dialog opened by the action (a Save As, a
 * message box) is what verification most needs to see, and the window list never holds it.
 */
function withDialogs(windows: ListedWindow[], dialogs: NativeDialogInfo[] | null): PostStateWindow[] {
  const listed = windows.map(entryOf);
  const ids = new Set(listed.map((w) => w.windowId));
  for (const d of dialogs ?? []) {
    const id = `native_${d.hwnd}`;
    if (ids.has(id) || !ids.has(`native_${d.ownerHwnd}`)) continue;
    ids.add(id);
    listed.push(entryOf({ id, title: d.title.trim() || `[${d.className}]`, process_name: d.processName }));
  }
  return listed;
}

export class PostStateCaptureService extends WithReplaceableDependencies<PostStateDeps> {
  private snapshot = new Map<string, PostStateWindow>();

  async snapshotPreStep(): Promise<void> {
    const taken = new Map<string, PostStateWindow>();
    try {
      if (this.deps.available())
        for (const w of withDialogs(this.deps.nativeWindows(), await this.deps.listDialogs())) taken.set(w.windowId, w);
    } catch {
      taken.clear();
    }
    this.snapshot = taken;
  }

  async capture(windowId: string): Promise<PostState | null> {
    const hwnd = nativeHandleOf(windowId);
    if (hwnd === null) return null;
    try {
      if (!this.deps.available()) return null;
      const capturedAt = this.deps.monotonicNow();
      // The listing runs beside the element state: neither needs the other.
      const [state, listed] = await Promise.all([this.withinBudget(hwnd), this.listAgain()]);
      const current = listed ?? this.deps.nativeWindows().map(entryOf);
      const foreground = current.find((w) => w.windowId === windowId) ?? {
        windowId,
        fingerprint: "",
        title: "",
        processName: "",
      };
      const ids = new Set((listed ?? []).map((w) => w.windowId));
      const result: PostState = {
        foreground,
        appeared: listed ? listed.filter((w) => !this.snapshot.has(w.windowId)) : [],
        disappeared: listed ? [...this.snapshot.values()].filter((w) => !ids.has(w.windowId)) : [],
        capturedAt,
        captureLatencyMs: 0,
        partial: state === null,
      };
      const target = elementOf(state?.root);
      const focused = elementOf(state?.focused);
      if (target) result.targetElement = target;
      if (focused) result.focusedElement = focused;
      result.captureLatencyMs = Math.max(0, Math.round(this.deps.monotonicNow() - capturedAt));
      return result;
    } catch {
      return null;
    }
  }

  /** The windows after the action; null when the listing failed. */
  private async listAgain(): Promise<PostStateWindow[] | null> {
    try {
      const [refreshed, dialogs] = await Promise.all([this.deps.refreshNativeWindows(), this.deps.listDialogs()]);
      return refreshed.ok ? withDialogs(this.deps.nativeWindows(), dialogs) : null;
    } catch {
      return null;
    }
  }

  /** The element state, or null when it failed or came later than the budget (it is then dropped). */
  private withinBudget(hwnd: number): Promise<{ root: ElementProbe | null; focused: ElementProbe | null } | null> {
    return new Promise((resolve) => {
      const timer = this.deps.timers.setTimeout(() => resolve(null), POST_STATE_BUDGET_MS);
      Promise.resolve()
        .then(() => this.deps.uiaPostState(hwnd))
        .then(
          (state) => {
            this.deps.timers.clearTimeout(timer);
            resolve(state && typeof state === "object" ? state : null);
          },
          () => {
            this.deps.timers.clearTimeout(timer);
            resolve(null);
          },
        );
    });
  }
}
