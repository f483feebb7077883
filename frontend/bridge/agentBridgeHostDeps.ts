// The desktop and the Private Workspaces as the bridge's methods reach them, built by the host's
// composition over the desktop automation service, the native door and the workspaces.

import type { DesktopAutomationService } from "../desktop/desktopAutomationService";
import { readDialogList } from "../desktop/dialogCandidates";
import type { TrackedWindow } from "../desktop/windowRegistry";
import type { BridgeDesktop, BridgeWindow, BridgeWorkspaces, WorkspaceBrief } from "./methods/methodDeps";

export type BridgeDesktopService = Pick<
  DesktopAutomationService,
  | "refreshNativeWindows"
  | "getNativeWindowsSnapshot"
  | "registerTransientNativeWindow"
  | "unregisterTransientNativeWindow"
  | "getHostSessionsSync"
  | "ensureSessionForWindowId"
  | "executeAction"
  | "focusWindow"
  | "cdpScrapePage"
  | "readClipboardText"
  | "focusedElement"
  | "elementUnderClick"
>;

export interface BridgeDesktopSources {
  desktop: BridgeDesktopService;
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
}

const isPlainObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

const textOf = (value: unknown): string | undefined => (typeof value === "string" ? value : undefined);

function briefOf(window: TrackedWindow, tracked: ReadonlySet<string>): BridgeWindow {
  return {
    id: window.id,
    hwnd: window.native_hwnd ?? null,
    title: window.title,
    process: window.process_name,
    bounds: window.bounds,
    zIndex: window.z_index,
    tracked: tracked.has(window.id),
    ...(window.is_dialog ? { isDialog: true as const, ownerId: window.owner_window_id ?? null } : {}),
  };
}

export function bridgeDesktop({ desktop, invoke }: BridgeDesktopSources): BridgeDesktop {
  /** The dialogs this adapter registered, so the ones that closed are dropped again. */
  const registered = new Set<string>();

  const syncDialogs = async () => {
    let list;
    try {
      list = readDialogList(await invoke("list_native_dialogs"));
    } catch {
      return; // A failing listing leaves the registrations as they were.
    }
    if (!list) return;
    const open = new Set<string>();
    for (const row of list.dialogs) {
      const windowId = `native_${row.hwnd}`;
      open.add(windowId);
      desktop.registerTransientNativeWindow({
        windowId,
        title: row.title.trim() || `[${row.className || "popup"}]`,
        processName: row.processName,
        bounds: { x: row.x, y: row.y, width: row.width, height: row.height },
        hwnd: row.hwnd,
        pid: row.pid,
        ...(row.ownerHwnd ? { ownerWindowId: `native_${row.ownerHwnd}` } : {}),
      });
      registered.add(windowId);
    }
    for (const windowId of [...registered]) {
      if (open.has(windowId)) continue;
      desktop.unregisterTransientNativeWindow(windowId);
      registered.delete(windowId);
    }
  };

  return {
    listWindows: async () => {
      await desktop.refreshNativeWindows();
      await syncDialogs();
      const tracked = new Set(desktop.getHostSessionsSync().map((session) => session.target_window_id));
      return [...desktop.getNativeWindowsSnapshot()]
        .sort((a, b) => a.z_index - b.z_index)
        .map((window) => briefOf(window, tracked));
    },
    findElement: async (hwnd, query, controlTypeHint) => {
      const found = await invoke("find_ui_element_by_text", { hwnd, query, controlTypeHint });
      return isPlainObject(found) ? found : null;
    },
    elementAt: async (screenX, screenY) => {
      const found = await invoke("capture_ui_element_at", {
        screenX: Math.round(screenX),
        screenY: Math.round(screenY),
      });
      if (!isPlainObject(found)) return null;
      return {
        name: textOf(found.name),
        automationId: textOf(found.automationId),
        controlType: textOf(found.controlType),
      };
    },
    focusedElement: (windowId) => desktop.focusedElement(windowId),
    elementUnderClick: (windowId, params) => desktop.elementUnderClick(windowId, params),
    screenshot: async (hwnd, maxWidth) => {
      const png = await invoke("capture_window_png", { hwnd, maxWidth });
      if (typeof png !== "string") throw new Error("The window picture came back empty.");
      return png.replace(/^data:image\/png;base64,/, "");
    },
    focusWindow: (windowId) => desktop.focusWindow(windowId),
    executeAction: async (action, params, actor) => {
      if (typeof params.windowId === "string") await desktop.ensureSessionForWindowId(params.windowId);
      return desktop.executeAction(action, params, actor);
    },
    pageText: async (window) => (await desktop.cdpScrapePage(window.id))?.text ?? null,
    readClipboardText: async () => (await desktop.readClipboardText()) ?? "",
    trackedSessions: () =>
      desktop.getHostSessionsSync().map((session) => ({
        id: session.id,
        targetWindowId: session.target_window_id,
        title: session.target_title,
        process: session.target_process,
        state: session.state,
        actionCount: session.action_count,
      })),
  };
}

export interface BridgeEnvironmentSource {
  list(): { environmentId: string; name: string; state: string; tier: string }[];
  getSurfaces(id: string): { title: string }[];
  ensureStarted(id: string): Promise<unknown>;
}

export function bridgeWorkspaces(environments: BridgeEnvironmentSource): BridgeWorkspaces {
  const briefOfRecord = (record: ReturnType<BridgeEnvironmentSource["list"]>[number]): WorkspaceBrief => {
    const surfaces = environments.getSurfaces(record.environmentId);
    return {
      id: record.environmentId,
      name: record.name,
      state: record.state,
      tier: record.tier,
      pages: surfaces.length,
      primary: surfaces[0]?.title || null,
    };
  };
  const find = (id: string) => environments.list().find((record) => record.environmentId === id);
  return {
    list: () => environments.list().map(briefOfRecord),
    ensureStarted: async (id) => {
      if (!find(id)) throw new Error(`No Private Workspace ${id}.`);
      await environments.ensureStarted(id);
      const record = find(id);
      if (!record) throw new Error(`No Private Workspace ${id}.`);
      return briefOfRecord(record);
    },
  };
}
