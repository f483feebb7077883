// The desktop as the bridge's methods use it, over the desktop automation service and the native
// commands: the window list with the open dialogs registered as windows, element search, the
// element under a point, window pictures, and actions run inside a control session.

import type { DesktopAutomationService } from "../../desktop/desktopAutomationService";
import { readDialogList } from "../../desktop/dialogCandidates";
import type { BridgeDesktop, BridgeWindow, ElementSearchResult, ElementUnderPoint } from "./methodDeps";

export type NativeInvoke = <T = unknown>(cmd: string, args?: Record<string, unknown>) => Promise<T>;

type DesktopService = Pick<
  DesktopAutomationService,
  | "refreshNativeWindows"
  | "getNativeWindowsSnapshot"
  | "registerTransientNativeWindow"
  | "unregisterTransientNativeWindow"
  | "getHostSessionsSync"
  | "focusWindow"
  | "ensureSessionForWindowId"
  | "executeAction"
  | "cdpScrapePage"
  | "readClipboardText"
>;

const textOf = (value: unknown): string | undefined => (typeof value === "string" ? value : undefined);

export function bridgeDesktop(desktop: DesktopService, invoke: NativeInvoke): BridgeDesktop {
  /** Dialogs this adapter registered, so the ones that closed can be dropped again. */
  const registered = new Set<string>();

  async function syncDialogs(): Promise<void> {
    let list;
    try {
      list = readDialogList(await invoke("list_native_dialogs"));
    } catch {
      return;
    }
    if (!list) return;
    const open = new Set<string>();
    for (const row of list.dialogs) {
      const windowId = `native_${row.hwnd}`;
      open.add(windowId);
      desktop.registerTransientNativeWindow({
        windowId,
        title: row.title,
        processName: row.processName,
        bounds: { x: row.x, y: row.y, width: row.width, height: row.height },
        hwnd: row.hwnd,
        pid: row.pid,
        ...(row.ownerHwnd ? { ownerWindowId: `native_${row.ownerHwnd}` } : {}),
      });
      registered.add(windowId);
    }
    for (const windowId of [...registered])
      if (!open.has(windowId)) {
        desktop.unregisterTransientNativeWindow(windowId);
        registered.delete(windowId);
      }
  }

  return {
    listWindows: async () => {
      await desktop.refreshNativeWindows();
      await syncDialogs();
      const tracked = new Set(desktop.getHostSessionsSync().map((s) => s.target_window_id));
      return desktop
        .getNativeWindowsSnapshot()
        .sort((a, b) => a.z_index - b.z_index)
        .map((w): BridgeWindow => ({
          id: w.id,
          hwnd: w.native_hwnd ?? null,
          title: w.title,
          process: w.process_name,
          bounds: { ...w.bounds },
          zIndex: w.z_index,
          tracked: tracked.has(w.id),
          ...(w.is_dialog ? { isDialog: true as const, ownerId: w.owner_window_id ?? null } : {}),
        }));
    },
    findElement: async (hwnd, query, controlTypeHint) =>
      (await invoke<ElementSearchResult | null>("find_ui_element_by_text", { hwnd, query, controlTypeHint })) ?? null,
    elementAt: async (screenX, screenY) => {
      const found = await invoke<Record<string, unknown> | null>("capture_ui_element_at", {
        screenX: Math.round(screenX),
        screenY: Math.round(screenY),
      });
      if (!found) return null;
      const element: ElementUnderPoint = {};
      const name = textOf(found.name);
      const automationId = textOf(found.automationId);
      const controlType = textOf(found.controlType);
      if (name !== undefined) element.name = name;
      if (automationId !== undefined) element.automationId = automationId;
      if (controlType !== undefined) element.controlType = controlType;
      return element;
    },
    screenshot: async (hwnd, maxWidth) => {
      const png = await invoke<unknown>("capture_window_png", { hwnd, maxWidth });
      return typeof png === "string" ? png.replace(/^data:image\/png;base64,/, "") : "";
    },
    focusWindow: (windowId) => desktop.focusWindow(windowId),
    executeAction: async (action, params) => {
      if (typeof params.windowId === "string") await desktop.ensureSessionForWindowId(params.windowId);
      return desktop.executeAction(action, params);
    },
    pageText: async (window) => (await desktop.cdpScrapePage(window.id))?.text ?? null,
    readClipboardText: async () => (await desktop.readClipboardText()) ?? "",
    trackedSessions: () =>
      desktop.getHostSessionsSync().map((s) => ({
        id: s.id,
        targetWindowId: s.target_window_id,
        title: s.target_title,
        process: s.target_process,
        state: s.state,
        actionCount: s.action_count,
      })),
  };
}
