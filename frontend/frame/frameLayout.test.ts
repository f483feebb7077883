import { describe, expect, it, vi } from "vitest";
import { FrameLayout, INITIAL_FRAME_LAYOUT, engineLogHeight, leftPanelWidth, rightSidebarWidth } from "./frameLayout";

describe("frame layout", () => {
  it("starts with both panels open, the dock below, the log closed, Define shown and no overlay", () => {
    const layout = new FrameLayout();
    expect(layout.getSnapshot()).toEqual(INITIAL_FRAME_LAYOUT);
    expect([
      leftPanelWidth(INITIAL_FRAME_LAYOUT),
      rightSidebarWidth(INITIAL_FRAME_LAYOUT),
      engineLogHeight(INITIAL_FRAME_LAYOUT),
    ]).toEqual([320, 400, 32]);
  });

  it("gives the rail, wide and open sizes", () => {
    const layout = new FrameLayout();
    layout.toggleWide();
    layout.toggleEngineLog();
    expect(rightSidebarWidth(layout.getSnapshot())).toBe(640);
    expect(engineLogHeight(layout.getSnapshot())).toBe(256);
    layout.toggleLeft();
    layout.toggleRight();
    expect(leftPanelWidth(layout.getSnapshot())).toBe(40);
    expect(rightSidebarWidth(layout.getSnapshot())).toBe(40);
  });

  it("expands the sidebar when going to a tab, but not when selecting one in it", () => {
    const layout = new FrameLayout();
    layout.toggleRight();
    layout.selectTab("history");
    expect(layout.getSnapshot()).toMatchObject({ rightCollapsed: true, activeTab: "history" });
    layout.goToTab("insights");
    expect(layout.getSnapshot()).toMatchObject({ rightCollapsed: false, activeTab: "insights" });
  });

  it("shows both panels and Define for the onboarding replay", () => {
    const layout = new FrameLayout();
    layout.toggleLeft();
    layout.goToTab("skills");
    layout.toggleRight();
    layout.showBothPanels();
    expect(layout.getSnapshot()).toMatchObject({ leftCollapsed: false, rightCollapsed: false, activeTab: "define" });
  });

  it("holds one overlay: a new one replaces it, and the palette shortcut toggles only the palette", () => {
    const layout = new FrameLayout();
    layout.open({ kind: "settings", tab: "agents" });
    layout.open({ kind: "library" });
    expect(layout.getSnapshot().overlay).toEqual({ kind: "library" });
    layout.togglePalette();
    expect(layout.getSnapshot().overlay).toEqual({ kind: "palette" });
    layout.togglePalette();
    expect(layout.getSnapshot().overlay).toBeNull();
    layout.open({ kind: "tailor" });
    layout.close();
    expect(layout.getSnapshot().overlay).toBeNull();
  });

  it("tells listeners of changes only, with a new snapshot each time, and survives a failing listener", () => {
    const layout = new FrameLayout();
    const seen = vi.fn();
    layout.subscribe(() => {
      throw new Error("broken view");
    });
    const stop = layout.subscribe(seen);
    const before = layout.getSnapshot();
    layout.expandLeft();
    layout.selectTab("define");
    layout.close();
    expect(seen).not.toHaveBeenCalled();
    expect(layout.getSnapshot()).toBe(before);
    layout.toggleDock();
    expect(seen).toHaveBeenCalledTimes(1);
    expect(layout.getSnapshot()).not.toBe(before);
    expect(before.dockRight).toBe(false);
    stop();
    layout.toggleDock();
    expect(seen).toHaveBeenCalledTimes(1);
  });
});
