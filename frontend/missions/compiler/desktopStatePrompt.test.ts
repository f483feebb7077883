import { describe, expect, it } from "vitest";
import { type DesktopStateSnapshot, type StateWindow, describeDesktopState } from "./desktopStatePrompt";

const windows: StateWindow[] = Array.from({ length: 12 }, (_, i) => ({
  id: `native_${1001 + i}`,
  title: `Window ${i + 1}`,
  process_name: i === 0 ? "simbrowser.exe" : "app.exe",
  z_index: i,
  bounds: { width: 800, height: 600 },
}));

const snapshot: DesktopStateSnapshot = {
  sessions: {
    session_1: {
      id: "session_1",
      target_window_id: "native_1001",
      target_title: "Q3 Report - Sim Browser",
      target_process: "simbrowser.exe",
      action_count: 3,
    },
    session_ws: {
      id: "session_ws",
      target_window_id: "env_page_1",
      target_title: "Workspace page",
      target_process: "chromium",
      action_count: 1,
      scope: "environment",
      environment_id: "env_1",
    },
  },
  zOrder: windows,
  groups: { research: ["native_1001", "native_1002"] },
};

describe("the host state block", () => {
  it("lists the host sessions, the first ten windows with the tracked one starred, and the groups", () => {
    const state = describeDesktopState(snapshot);
    expect(state.markdown).toBe(
      [
        "## Desktop Control State",
        "",
        "### Active Sessions (1)",
        "- **Q3 Report - Sim Browser** (simbrowser.exe) — ID: session_1, actions: 3",
        "",
        "### Available Windows / Z-Order (top → bottom)",
        "0. **Window 1** (simbrowser.exe) — ID: native_1001 — 800x600 ★ (Tracked)",
        ...windows.slice(1, 10).map((w) => `${w.z_index}. **${w.title}** (app.exe) — ID: ${w.id} — 800x600`),
        "",
        "### Window Groups",
        "- **research**: native_1001, native_1002",
      ].join("\n"),
    );
    expect(state.summary).toEqual({ trackedSessions: 1, windowsListed: 10 });
  });

  it("says so when nothing is tracked, and leaves out empty window and group sections", () => {
    const state = describeDesktopState({ sessions: {}, zOrder: [], groups: {} }, { executionTarget: { kind: "host" } });
    expect(state.markdown).toBe("## Desktop Control State\n\n### Active Sessions (0)\n- No active sessions.");
    expect(state.summary).toEqual({ trackedSessions: 0, windowsListed: 0 });
  });
});

describe("the workspace state block", () => {
  it("shows only that workspace's pages and withholds the host windows", () => {
    const state = describeDesktopState(snapshot, { executionTarget: { kind: "environment", environmentId: "env_1" } });
    expect(state.markdown).toBe(
      [
        "## Private Workspace State",
        "",
        "### Workspace pages (1)",
        "- **Workspace page** — ID: session_ws, actions: 1",
        "",
        "Host desktop windows are NOT listed for this mission: they are not reachable from a Private Workspace without an approved host_bridge step.",
      ].join("\n"),
    );
    expect(state.summary).toEqual({ trackedSessions: 1, windowsListed: 0 });
    const other = describeDesktopState(snapshot, { executionTarget: { kind: "environment", environmentId: "env_2" } });
    expect(other.markdown).toContain("### Workspace pages (0)\n- The workspace browser has no page yet;");
  });
});
