// The frame's layout: which panels are collapsed or wide, the plan dock's side, the engine log,
// the active tab and the one open overlay. Views read the snapshot and subscribe; every change
// replaces the snapshot, so a view can compare it by identity.

import { ENGINE_LOG_HEIGHT, LEFT_PANEL_WIDTH, LEFT_RAIL_WIDTH, SIDEBAR_WIDTH, type TabId } from "./frameModel";
import { ListenerSet } from "../common/listenerSet";
import type { TailorIntent } from "../tailor/views/tailorIntent";
import type { DefineMode } from "../missions/views/define/defineLayout";

export type FrameOverlay =
  | { kind: "settings"; tab: string }
  | { kind: "library" }
  | { kind: "tailor"; intent?: TailorIntent; candidateId?: string }
  | { kind: "palette" }
  | { kind: "macros" };

export interface FrameLayoutSnapshot {
  activeTab: TabId;
  defineMode: DefineMode;
  /** A window the Live Mode panel is asked to act on; taken once by the panel. */
  liveStartWindowId: string | null;
  leftCollapsed: boolean;
  rightCollapsed: boolean;
  rightWide: boolean;
  dockRight: boolean;
  engineLogOpen: boolean;
  overlay: FrameOverlay | null;
}

export const INITIAL_FRAME_LAYOUT: FrameLayoutSnapshot = {
  activeTab: "define",
  defineMode: "prompt",
  liveStartWindowId: null,
  leftCollapsed: false,
  rightCollapsed: false,
  rightWide: false,
  dockRight: false,
  engineLogOpen: false,
  overlay: null,
};

export function leftPanelWidth(layout: FrameLayoutSnapshot): number {
  return layout.leftCollapsed ? LEFT_RAIL_WIDTH : LEFT_PANEL_WIDTH;
}

export function rightSidebarWidth(layout: FrameLayoutSnapshot): number {
  if (layout.rightCollapsed) return LEFT_RAIL_WIDTH;
  return layout.rightWide ? SIDEBAR_WIDTH.wide : SIDEBAR_WIDTH.normal;
}

export function engineLogHeight(layout: FrameLayoutSnapshot): number {
  return layout.engineLogOpen ? ENGINE_LOG_HEIGHT.open : ENGINE_LOG_HEIGHT.collapsed;
}

export class FrameLayout {
  private snapshot: FrameLayoutSnapshot = INITIAL_FRAME_LAYOUT;
  private readonly listeners = new ListenerSet();

  getSnapshot = (): FrameLayoutSnapshot => this.snapshot;

  subscribe = (listener: () => void): (() => void) => this.listeners.subscribe(listener);

  toggleLeft(): void {
    this.update({ leftCollapsed: !this.snapshot.leftCollapsed });
  }

  expandLeft(): void {
    this.update({ leftCollapsed: false });
  }

  toggleRight(): void {
    this.update({ rightCollapsed: !this.snapshot.rightCollapsed });
  }

  toggleWide(): void {
    this.update({ rightWide: !this.snapshot.rightWide });
  }

  toggleDock(): void {
    this.update({ dockRight: !this.snapshot.dockRight });
  }

  toggleEngineLog(): void {
    this.update({ engineLogOpen: !this.snapshot.engineLogOpen });
  }

  /** Switches tab within the sidebar as it is. */
  selectTab(tab: TabId): void {
    this.update({ activeTab: tab });
  }

  /** Expands the right sidebar and switches to the tab. */
  goToTab(tab: TabId): void {
    this.update({ rightCollapsed: false, activeTab: tab });
  }

  /** Both side panels expanded and the Define tab shown, as onboarding's replay asks. */
  showBothPanels(): void {
    this.update({ leftCollapsed: false, rightCollapsed: false, activeTab: "define" });
  }

  setDefineMode(defineMode: DefineMode): void {
    this.update({ defineMode });
  }

  /** The Define tab in Live mode, shown; with a window, the panel acts on it once. */
  openLiveMode(windowId?: string): void {
    this.update({
      rightCollapsed: false,
      activeTab: "define",
      defineMode: "live",
      liveStartWindowId: windowId ?? this.snapshot.liveStartWindowId,
    });
  }

  /** The window asked for by `openLiveMode`, once. */
  takeLiveStartWindowId(): string | null {
    const windowId = this.snapshot.liveStartWindowId;
    if (windowId !== null) this.update({ liveStartWindowId: null });
    return windowId;
  }

  /** Opens an overlay in place of the one open now. */
  open(overlay: FrameOverlay): void {
    this.update({ overlay });
  }

  close(): void {
    this.update({ overlay: null });
  }

  togglePalette(): void {
    this.update({ overlay: this.snapshot.overlay?.kind === "palette" ? null : { kind: "palette" } });
  }

  private update(patch: Partial<FrameLayoutSnapshot>): void {
    const current = this.snapshot as unknown as Record<string, unknown>;
    const changed = Object.entries(patch).some(([key, value]) => current[key] !== value);
    if (!changed) return;
    this.snapshot = { ...this.snapshot, ...patch };
    this.listeners.notify();
  }
}
