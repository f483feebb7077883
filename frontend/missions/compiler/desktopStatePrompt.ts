// The planner's block about what a mission can act on: the tracked sessions and the desktop's
// windows for the host, or the pages of one Private Workspace (host windows withheld).

import type { ExecutionTarget } from "../../plan/planTypes";

export interface StateSession {
  id: string;
  target_window_id: string;
  target_title: string;
  target_process: string;
  action_count: number;
  scope?: "environment";
  environment_id?: string;
}

export interface StateWindow {
  id: string;
  title: string;
  process_name: string;
  z_index: number;
  bounds: { width: number; height: number };
}

/** The desktop service's snapshot as the state prompt reads it. */
export interface DesktopStateSnapshot {
  sessions: Record<string, StateSession>;
  zOrder: readonly StateWindow[];
  groups: Record<string, unknown>;
}

export interface DesktopStateDescription {
  markdown: string;
  summary: { trackedSessions: number; windowsListed: number };
}

const WINDOW_ROWS = 10;

function groupIds(value: unknown): string {
  const ids = Array.isArray(value)
    ? value
    : typeof value === "object" && value !== null && Array.isArray((value as { windowIds?: unknown }).windowIds)
      ? (value as { windowIds: unknown[] }).windowIds
      : [value];
  return ids.map((id) => String(id)).join(", ");
}

function workspaceState(sessions: StateSession[]): DesktopStateDescription {
  const lines = ["## Private Workspace State", "", `### Workspace pages (${sessions.length})`];
  if (sessions.length === 0)
    lines.push(
      "- The workspace browser has no page yet; the first navigate step opens one (use the primary window_id the runtime binds).",
    );
  for (const s of sessions) lines.push(`- **${s.target_title}** — ID: ${s.id}, actions: ${s.action_count}`);
  lines.push(
    "",
    "Host desktop windows are NOT listed for this mission: they are not reachable from a Private Workspace without an approved host_bridge step.",
  );
  return { markdown: lines.join("\n"), summary: { trackedSessions: sessions.length, windowsListed: 0 } };
}

function hostState(snapshot: DesktopStateSnapshot, sessions: StateSession[]): DesktopStateDescription {
  const lines = ["## Desktop Control State", "", `### Active Sessions (${sessions.length})`];
  if (sessions.length === 0) lines.push("- No active sessions.");
  for (const s of sessions)
    lines.push(`- **${s.target_title}** (${s.target_process}) — ID: ${s.id}, actions: ${s.action_count}`);
  const tracked = new Set(sessions.map((s) => s.target_window_id));
  const windows = snapshot.zOrder.slice(0, WINDOW_ROWS);
  if (windows.length > 0) {
    lines.push("", "### Available Windows / Z-Order (top → bottom)");
    for (const w of windows) {
      const mark = tracked.has(w.id) ? " ★ (Tracked)" : "";
      lines.push(
        `${w.z_index}. **${w.title}** (${w.process_name}) — ID: ${w.id} — ${w.bounds.width}x${w.bounds.height}${mark}`,
      );
    }
  }
  const groups = Object.entries(snapshot.groups);
  if (groups.length > 0) {
    lines.push("", "### Window Groups");
    for (const [name, value] of groups) lines.push(`- **${name}**: ${groupIds(value)}`);
  }
  return {
    markdown: lines.join("\n"),
    summary: { trackedSessions: sessions.length, windowsListed: windows.length },
  };
}

/** The state block for the compile target; the host when none is given. */
export function describeDesktopState(
  snapshot: DesktopStateSnapshot,
  options: { executionTarget?: ExecutionTarget } = {},
): DesktopStateDescription {
  const sessions = Object.values(snapshot.sessions);
  const target = options.executionTarget;
  if (target?.kind === "environment")
    return workspaceState(
      sessions.filter((s) => s.scope === "environment" && s.environment_id === target.environmentId),
    );
  return hostState(
    snapshot,
    sessions.filter((s) => s.scope !== "environment"),
  );
}
