// The bridge host joins the native listener to the agent gateway and to the user: it starts and
// stops the listener as the agentBridge settings say, makes a fresh token for every start, answers
// each "agent-bridge-request" event through the gateway and publishes what the views show.
// Everything runs on the page's event loop; listener starts and stops run one after another.

import type { TimerApi } from "../common/clock";
import { errorText } from "../common/errorText";
import { ListenerSet } from "../common/listenerSet";
import type { NotifyInput } from "../log/notificationCenterService";
import type { WorkflowEngineApi } from "../missions/engine/engineApi";
import type { AgentBridgeSettings, SettingsPatch } from "../settings/settingsRecord";
import type { AgentApprovalQueue } from "./agentApprovalQueue";
import type { AgentGateway, AgentGatewayDeps } from "./agentGateway";
import { agentKey, type AgentTier, type SessionInfo } from "./agentSessions";
import type { ActivityEntry } from "./gatewayRecords";

export const BRIDGE_REQUEST_EVENT = "agent-bridge-request";
export const HOST_ACTIVITY_SHOWN = 40;
export const HOST_REFRESH_MS = 2000;
const TOKEN_BYTES = 32;
export const NEEDS_DESKTOP_APP = "The Agent Bridge needs the Halyx desktop app.";
const ACTIVE_RUN_STATUSES = new Set(["running", "paused", "approval_needed"]);

export interface AgentBridgeHostState {
  supported: boolean;
  enabled: boolean;
  running: boolean;
  port: number | null;
  discoveryPath: string | null;
  error: string | null;
  sessions: SessionInfo[];
  activity: ActivityEntry[];
  pendingApprovals: number;
}

/** The native bridge as its commands answer. */
export interface NativeBridgeStatus {
  running: boolean;
  port: number | null;
  discoveryPath: string | null;
}

/** The shell as the host reaches it. */
export interface BridgeShell {
  isShell(): boolean;
  isWindows(): boolean;
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (event: { payload: unknown }) => void): Promise<() => void>;
}

export interface BridgeSettingsPort {
  subscribe(listener: () => void): () => void;
  resolveAgentBridge(): AgentBridgeSettings;
  updateSettings(patch: SettingsPatch): Promise<void>;
}

export interface AgentBridgeHostDeps {
  shell: BridgeShell;
  settings: BridgeSettingsPort;
  gateway: Pick<
    AgentGateway,
    "start" | "handleRaw" | "revokeAll" | "attributionFor" | "isAgentRun" | "listSessions" | "listActivity"
  >;
  approvals: Pick<AgentApprovalQueue, "subscribe" | "count">;
  journal: { setAttributionResolver(resolver: (planId: string) => string | undefined): void };
  engine: Pick<WorkflowEngineApi, "getState" | "stop">;
  notify(input: NotifyInput): void;
  /** The platform's cryptographic random source. */
  randomBytes(length: number): Uint8Array;
  timers: TimerApi;
}

/** Where the gateway says it runs: native desktop control only in the desktop shell on Windows. */
export function bridgePlatform(shell: Pick<BridgeShell, "isShell" | "isWindows">): AgentGatewayDeps["platform"] {
  if (!shell.isShell()) return "web";
  return shell.isWindows() ? "windows" : "desktop-non-windows";
}

/** A new bearer token: 32 random bytes as 64 lower-case hexadecimal characters. */
export function freshBridgeToken(randomBytes: (length: number) => Uint8Array): string {
  const bytes = randomBytes(TOKEN_BYTES);
  if (bytes.length !== TOKEN_BYTES) throw new Error("The random source gave too few bytes for a bridge token.");
  return Array.from(bytes, (byte) => byte.toString(16).padStart(2, "0")).join("");
}

export class AgentBridgeHost {
  private state: AgentBridgeHostState = {
    supported: false,
    enabled: false,
    running: false,
    port: null,
    discoveryPath: null,
    error: null,
    sessions: [],
    activity: [],
    pendingApprovals: 0,
  };
  private readonly listeners = new ListenerSet<void>();
  private started = false;
  private listenerInstalled: Promise<void> | null = null;
  /** Starts and stops of the native listener, one after another. */
  private transitions: Promise<void> = Promise.resolve();
  private seen: { enabled: boolean; port: number } | null = null;
  private readonly releases: (() => void)[] = [];
  private refreshTimer: unknown = null;

  constructor(private readonly deps: AgentBridgeHostDeps) {
    // Known at once, so the settings tab offers the switch before start-up has reached the bridge.
    this.state = { ...this.state, supported: deps.shell.isShell() };
  }

  /** Once per page life; later calls do nothing. Resolves when the first start or stop is done. */
  async init(): Promise<void> {
    if (this.started) return;
    this.started = true;
    const { shell, gateway, journal, approvals, settings } = this.deps;
    gateway.start();
    journal.setAttributionResolver((planId) => gateway.attributionFor(planId));
    if (shell.isShell()) {
      // After a reload the listener may still run with the old token although the bridge is off.
      try {
        const status = (await shell.invoke("agent_bridge_status")) as NativeBridgeStatus | null;
        if (status?.running && !settings.resolveAgentBridge().enabled)
          await shell.invoke("agent_bridge_stop").catch(() => undefined);
      } catch {
        // An unanswered status leaves the decision to the settings below.
      }
    }
    this.releases.push(approvals.subscribe(() => this.refresh()));
    this.releases.push(settings.subscribe(() => this.followSettings()));
    this.scheduleRefresh();
    await this.transitions;
  }

  /** Stops the periodic refresh and the subscriptions (the native listener keeps its state). */
  dispose(): void {
    for (const release of this.releases.splice(0)) release();
    if (this.refreshTimer !== null) this.deps.timers.clearTimeout(this.refreshTimer);
    this.refreshTimer = null;
  }

  getState = (): AgentBridgeHostState => this.state;

  subscribe = (listener: () => void): (() => void) => this.listeners.subscribe(listener);

  isAgentRun(planId: string | null | undefined): boolean {
    return this.deps.gateway.isAgentRun(planId);
  }

  /** Writes the switch; the settings subscription starts or stops the listener. */
  async setEnabled(enabled: boolean): Promise<void> {
    await this.deps.settings.updateSettings({ agentBridge: { enabled } });
  }

  /** A new token on the same port rule, when the bridge is on. */
  regenerateToken(): Promise<void> {
    if (!this.deps.settings.resolveAgentBridge().enabled) return Promise.resolve();
    return this.queue(() => this.startNative());
  }

  /** Writes or removes the grant for the name's key. */
  async setAgentTier(name: string, tier: AgentTier | null): Promise<void> {
    const key = agentKey(name);
    const grants = { ...this.deps.settings.resolveAgentBridge().grants };
    if (tier) grants[key] = tier;
    else delete grants[key];
    await this.deps.settings.updateSettings({ agentBridge: { grants } });
  }

  /** Stops an agent's run, denies every approval, revokes the token and turns the bridge off. */
  async killSwitch(): Promise<void> {
    const { engine, gateway, notify } = this.deps;
    const run = engine.getState();
    if (gateway.isAgentRun(run.plan?.id) && ACTIVE_RUN_STATUSES.has(run.status)) engine.stop();
    gateway.revokeAll();
    // Seen as off already, so the settings change below does not stop the listener a second time.
    this.seen = { enabled: false, port: this.deps.settings.resolveAgentBridge().port };
    await this.queue(() => this.stopNative());
    try {
      await this.setEnabled(false);
    } finally {
      notify({
        kind: "agent_bridge",
        severity: "warn",
        title: "Agent Bridge disconnected",
        body: "All agents were disconnected, pending approvals denied, and the bridge token revoked.",
      });
    }
  }

  async startNative(): Promise<void> {
    const { shell, gateway } = this.deps;
    if (!shell.isShell()) {
      this.state = { ...this.state, error: NEEDS_DESKTOP_APP };
      this.refresh();
      return;
    }
    // A restart drops the connections that wait on the old listener: nothing may still wait on them.
    gateway.revokeAll();
    try {
      await this.ensureListening();
      const { port } = this.deps.settings.resolveAgentBridge();
      const status = (await shell.invoke("agent_bridge_start", {
        token: freshBridgeToken(this.deps.randomBytes),
        port: Number.isInteger(port) && port > 0 ? port : null,
      })) as NativeBridgeStatus;
      this.state = {
        ...this.state,
        running: status.running,
        port: status.port,
        discoveryPath: status.discoveryPath,
        error: null,
      };
    } catch (error) {
      this.state = { ...this.state, running: false, port: null, error: errorText(error) };
    }
    this.refresh();
  }

  async stopNative(): Promise<void> {
    const { shell, gateway } = this.deps;
    gateway.revokeAll();
    if (shell.isShell()) await shell.invoke("agent_bridge_stop").catch(() => undefined);
    this.state = { ...this.state, running: false, port: null, discoveryPath: null };
    this.refresh();
  }

  /** Installs the request listener once. */
  ensureListening(): Promise<void> {
    this.listenerInstalled ??= this.deps.shell
      .listen(BRIDGE_REQUEST_EVENT, (event) => this.answer(event.payload))
      .then((stop) => void this.releases.push(stop))
      .catch((error: unknown) => {
        this.listenerInstalled = null;
        throw error;
      });
    return this.listenerInstalled;
  }

  refresh(): void {
    const { gateway, settings, approvals } = this.deps;
    this.state = {
      ...this.state,
      enabled: settings.resolveAgentBridge().enabled,
      sessions: gateway.listSessions(),
      activity: gateway.listActivity(HOST_ACTIVITY_SHOWN),
      pendingApprovals: approvals.count(),
    };
    this.listeners.notify();
  }

  private answer(payload: unknown): void {
    const event = typeof payload === "object" && payload !== null ? (payload as Record<string, unknown>) : {};
    const { requestId } = event;
    if (typeof requestId !== "string" || !requestId) return;
    const body = typeof event.body === "string" ? event.body : "";
    void this.deps.gateway
      .handleRaw(body)
      .then((response) => this.deps.shell.invoke("agent_bridge_respond", { requestId, response }))
      // The native side has already answered 504 or 503 when the respond finds no waiting request.
      .catch(() => undefined);
  }

  private followSettings(): void {
    const { enabled, port } = this.deps.settings.resolveAgentBridge();
    const seen = this.seen;
    const changed = !seen || seen.enabled !== enabled || (enabled && seen.port !== port);
    if (changed) {
      this.seen = { enabled, port };
      void this.queue(() => (enabled ? this.startNative() : this.stopNative()));
    }
    this.refresh();
  }

  private queue(step: () => Promise<void>): Promise<void> {
    this.transitions = this.transitions.then(step, step);
    return this.transitions;
  }

  private scheduleRefresh(): void {
    this.refreshTimer = this.deps.timers.setTimeout(() => {
      this.refresh();
      this.scheduleRefresh();
    }, HOST_REFRESH_MS);
  }
}
