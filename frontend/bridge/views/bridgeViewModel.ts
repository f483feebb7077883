// What the bridge's views show, as pure functions: the number fields' bounds, agent lines, ages,
// the status line and the client configuration. The views only lay these out.

import type { AgentTier, SessionInfo } from "../agentSessions";
import type { AgentBridgeHostState } from "../agentBridgeHost";

export const NAMES_UNVERIFIED = "Names are not verified: any program that can read bridge.json may use any name.";
export const ACTIVE_AGENT_MS = 5 * 60 * 1000;
export const COPY_TICK_MS = 1500;
const DEFAULT_APPROVAL_TIMEOUT_SEC = 120;

export const CATEGORY_LABELS: readonly (readonly [id: string, label: string])[] = [
  ["send", "Send"],
  ["submit", "Submit / confirm"],
  ["delete", "Delete"],
  ["payment", "Payment"],
  ["publish", "Publish / post"],
  ["auth", "Sign out / account"],
  ["destructive_nav", "Destructive navigation"],
  ["destructive_shell", "Destructive shell"],
];

export const TIER_CHOICES: Record<AgentTier, string> = {
  observe: "Look only — windows, screenshots, skills, runs, vault. Never touches anything.",
  act: "Click, type, run skills and plans. Every consequential action asks you first.",
  autonomous: "Consequential actions run without asking, except the pinned categories below.",
};

/** The ready client configuration the tab offers to copy. */
export const MCP_CONFIG_TEXT = JSON.stringify({ mcpServers: { halyx: { command: "halyx", args: ["mcp"] } } }, null, 2);

function numberOf(text: string): number | null {
  if (text.trim() === "") return null;
  const value = Number(text);
  return Number.isFinite(value) ? value : null;
}

const clamp = (value: number, min: number, max: number) => Math.min(max, Math.max(min, value));

/** The bridge's number fields: each text as the value stored. */
export const BRIDGE_NUMBER_FIELDS = {
  approvalTimeoutSec: (text: string): number => {
    const value = numberOf(text);
    return value === null || value === 0 ? DEFAULT_APPROVAL_TIMEOUT_SEC : clamp(value, 10, 900);
  },
  maxCompilesPerDay: (text: string): number => clamp(numberOf(text) ?? 0, 0, 500),
  port: (text: string): number => clamp(Math.trunc(numberOf(text) ?? 0), 0, 65535),
} as const;

export type BridgeNumberField = keyof typeof BRIDGE_NUMBER_FIELDS;

/** An age as "{n}s", "{n}m" or "{n}h" (the caller says "ago"). */
export function ageText(ms: number): string {
  const seconds = Math.max(0, Math.floor(ms / 1000));
  if (seconds < 60) return `${seconds}s`;
  if (seconds < 3600) return `${Math.floor(seconds / 60)}m`;
  return `${Math.floor(seconds / 3600)}h`;
}

export function agentTitle(session: Pick<SessionInfo, "name" | "version">): string {
  return session.version ? `${session.name} v${session.version}` : session.name;
}

export function agentLine(session: SessionInfo, now: number): string {
  const c = session.counters;
  return (
    `seen ${ageText(now - session.lastSeen)} ago · ${c.calls} calls · ${c.runsStarted} runs · ` +
    `approvals ${c.approved}✓ ${c.denied}✗ ${c.expired}⏱ · auto ${c.autoApproved}`
  );
}

/** The line under the switch. */
export function listenerLine(state: Pick<AgentBridgeHostState, "enabled" | "running" | "port">): string {
  if (!state.enabled) return "Off — agents cannot connect.";
  if (state.running && state.port !== null) return `Listening on 127.0.0.1:${state.port}`;
  return "Starting…";
}

export function activeAgents(sessions: readonly SessionInfo[], now: number): SessionInfo[] {
  return sessions.filter((s) => now - s.lastSeen <= ACTIVE_AGENT_MS);
}

/** Granted keys that no session of this page life answers to. */
export function absentGrants(sessions: readonly SessionInfo[], grants: Record<string, unknown>): string[] {
  const seen = new Set(sessions.map((s) => s.key));
  return Object.keys(grants).filter((key) => !seen.has(key));
}

/** Seconds until the request expires, or null once it is due. */
export function secondsLeft(expiresAt: number, now: number): number | null {
  const left = Math.ceil((expiresAt - now) / 1000);
  return left > 0 ? left : null;
}

export function clockTime(ts: number): string {
  const d = new Date(ts);
  return [d.getHours(), d.getMinutes(), d.getSeconds()].map((n) => String(n).padStart(2, "0")).join(":");
}
