// The bridge's settings section as the settings service keeps it, for host and view tests.

import { vi } from "vitest";
import { ListenerSet } from "../common/listenerSet";
import type { AgentBridgeHostState } from "../bridge/agentBridgeHost";
import { emptyCounters, type AgentTier, type SessionInfo } from "../bridge/agentSessions";
import { DEFAULT_SETTINGS, type AgentBridgeSettings, type SettingsPatch } from "../settings/settingsRecord";

/** A new subscriber hears the current value at once; a write merges into the section and notifies. */
export function fakeBridgeSettings(section: AgentBridgeSettings = { ...DEFAULT_SETTINGS.agentBridge, grants: {} }) {
  const listeners = new ListenerSet<void>();
  return {
    section,
    subscribe: (listener: () => void) => listeners.subscribeWithCurrent(listener, undefined),
    resolveAgentBridge: () => ({
      ...section,
      grants: { ...section.grants },
      pinnedCategories: [...section.pinnedCategories],
    }),
    updateSettings: vi.fn(async (patch: SettingsPatch) => {
      Object.assign(section, patch.agentBridge);
      listeners.notify();
    }),
  };
}

/** A bridge host for view tests: a state the test sets and every command recorded. */
export function fakeBridgeHost(initial: Partial<AgentBridgeHostState> = {}) {
  const listeners = new ListenerSet<void>();
  let state: AgentBridgeHostState = {
    supported: true,
    enabled: true,
    running: true,
    port: 4100,
    discoveryPath: "/data/bridge/bridge.json",
    error: null,
    sessions: [],
    activity: [],
    pendingApprovals: 0,
    ...initial,
  };
  return {
    getState: () => state,
    subscribe: (listener: () => void) => listeners.subscribe(listener),
    set(next: Partial<AgentBridgeHostState>) {
      state = { ...state, ...next };
      listeners.notify();
    },
    setEnabled: vi.fn(async (_enabled: boolean) => {}),
    regenerateToken: vi.fn(async () => {}),
    killSwitch: vi.fn(async () => {}),
    setAgentTier: vi.fn(async (_name: string, _tier: AgentTier | null) => {}),
  };
}

/** A session as the gateway lists it, seen `ageMs` before `now`. */
export function agentSession(name: string, now: number, ageMs: number, extra: Partial<SessionInfo> = {}): SessionInfo {
  return {
    name,
    key: name.trim().toLowerCase(),
    tier: "observe",
    firstSeen: now - ageMs,
    lastSeen: now - ageMs,
    tierUpgradePending: false,
    counters: emptyCounters(),
    ...extra,
  };
}
