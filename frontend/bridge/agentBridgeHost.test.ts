import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { browserTimers } from "../common/clock";
import type { AgentBridgeSettings } from "../settings/settingsRecord";
import { fakeBridgeSettings } from "../testing/bridgeFixtures";
import { testGateway } from "../testing/gatewayFixture";
import type { GatewayMethod } from "./agentGateway";
import { AgentBridgeHost, NEEDS_DESKTOP_APP, bridgePlatform, freshBridgeToken } from "./agentBridgeHost";
import { sessionMethods, tierRequestTimeoutMs } from "./methods/sessionMethods";

/** The shell's bridge commands: the listener runs after a start and forgets the token on a stop. */
function fakeShell(options: { running?: boolean; shell?: boolean } = {}) {
  const calls: { command: string; args?: Record<string, unknown> }[] = [];
  let handler: ((event: { payload: unknown }) => void) | null = null;
  let running = options.running ?? false;
  let nextPort = 4100;
  const shell = {
    isShell: () => options.shell ?? true,
    isWindows: () => true,
    invoke: vi.fn(async (command: string, args?: Record<string, unknown>) => {
      calls.push({ command, args });
      if (command === "agent_bridge_status") return { running, port: running ? 4000 : null, discoveryPath: null };
      if (command === "agent_bridge_start") {
        running = true;
        const port = (args?.port as number | null) ?? nextPort++;
        return { running: true, port, discoveryPath: "/data/bridge/bridge.json" };
      }
      if (command === "agent_bridge_stop") {
        running = false;
        return { running: false, port: null, discoveryPath: null };
      }
      return true;
    }),
    listen: vi.fn(async (_event: string, h: (event: { payload: unknown }) => void) => {
      handler = h;
      return () => void (handler = null);
    }),
  };
  const tokens = () => calls.filter((c) => c.command === "agent_bridge_start").map((c) => c.args?.token as string);
  const commands = () => calls.map((c) => c.command);
  const deliver = (payload: unknown) => handler?.({ payload });
  return { shell, calls, tokens, commands, deliver };
}

function setup(
  overrides: Partial<AgentBridgeSettings> = {},
  shellOptions: Parameters<typeof fakeShell>[0] = {},
  methods: GatewayMethod[] = [],
) {
  const { gateway, approvals, settings: gatewaySettings, fake, notify } = testGateway({ ...overrides });
  const settings = fakeBridgeSettings(gatewaySettings);
  const native = fakeShell(shellOptions);
  const journal = { setAttributionResolver: vi.fn() };
  let seed = 0;
  const host = new AgentBridgeHost({
    shell: native.shell,
    settings,
    gateway,
    approvals,
    journal,
    engine: fake.engine,
    notify,
    randomBytes: (length) => Uint8Array.from({ length }, (_v, i) => (i * 7 + seed++) & 0xff),
    timers: browserTimers,
  });
  for (const method of methods) gateway.register(method);
  return { host, gateway, approvals, settings, native, journal, fake, notify };
}

/** A consequential action every act-tier agent is asked about. */
const gatedSend = (gateway: ReturnType<typeof testGateway>["gateway"]): GatewayMethod => ({
  method: "action.keys",
  tier: "act",
  handler: (_params, ctx) =>
    gateway.gate.gated({
      session: ctx.session,
      method: "action.keys",
      kind: "action",
      summary: "keys ctrl+enter in Inbox - Mail",
      findings: [{ category: "send", reason: "key chord ctrl+enter sends in many mail/chat apps" }],
      approvalWaitMs: ctx.approvalWaitMs,
      run: async () => ({ success: true }),
    }),
});

const rpc = (method: string, extra: Record<string, unknown> = {}) =>
  JSON.stringify({ jsonrpc: "2.0", id: 7, method, agent: { name: "Scout" }, ...extra });

beforeEach(() => void vi.useFakeTimers({ now: 10_000 }));
afterEach(() => void vi.useRealTimers());

describe("the bridge token", () => {
  it("is 64 lower-case hex characters, new for every start, and never in the published state", async () => {
    const { host, native } = setup({ enabled: true });
    await host.init();
    await host.regenerateToken();
    await host.regenerateToken();
    const tokens = native.tokens();
    expect(tokens).toHaveLength(3);
    for (const token of tokens) expect(token).toMatch(/^[0-9a-f]{64}$/);
    expect(new Set(tokens).size).toBe(3);
    const published = JSON.stringify(host.getState());
    for (const token of tokens) expect(published).not.toContain(token);
  });

  it("refuses a random source that gives too few bytes", () => {
    expect(() => freshBridgeToken(() => new Uint8Array(8))).toThrow(/too few bytes/);
  });

  it("regenerating while disabled starts nothing", async () => {
    const { host, native } = setup({ enabled: false });
    await host.init();
    await host.regenerateToken();
    expect(native.tokens()).toHaveLength(0);
  });
});

describe("the host's start-up", () => {
  it("starts an enabled bridge, registers the attribution resolver and publishes the listener", async () => {
    const { host, native, journal, gateway } = setup({ enabled: true, port: 0 });
    await host.init();
    await host.init();
    expect(native.tokens()).toHaveLength(1);
    expect(native.calls.find((c) => c.command === "agent_bridge_start")?.args?.port).toBeNull();
    expect(host.getState()).toMatchObject({
      supported: true,
      enabled: true,
      running: true,
      port: 4100,
      discoveryPath: "/data/bridge/bridge.json",
      error: null,
    });
    gateway.markAgentRun("agent_1_1", "Scout");
    const resolver = journal.setAttributionResolver.mock.calls[0][0];
    expect(resolver("agent_1_1")).toBe("Scout");
    expect(host.isAgentRun("agent_1_1")).toBe(true);
  });

  it("offers the switch before start-up reaches it, and a bridge switched on meanwhile starts with init", async () => {
    const { host, native, settings } = setup({ enabled: false });
    expect(host.getState().supported).toBe(true);
    await host.setEnabled(true);
    expect(native.commands()).toEqual([]);
    await host.init();
    expect(settings.resolveAgentBridge().enabled).toBe(true);
    expect(native.tokens()).toHaveLength(1);
    expect(host.getState()).toMatchObject({ enabled: true, running: true, port: 4100 });
  });

  it("stops a listener left running from before a reload when the settings say disabled", async () => {
    const { host, native } = setup({ enabled: false }, { running: true });
    await host.init();
    expect(native.commands()).toEqual(["agent_bridge_status", "agent_bridge_stop", "agent_bridge_stop"]);
    expect(host.getState()).toMatchObject({ running: false, port: null, enabled: false });
  });

  it("outside the desktop shell says it needs the desktop app and calls nothing", async () => {
    const { host, native } = setup({ enabled: true }, { shell: false });
    await host.init();
    expect(native.calls).toEqual([]);
    expect(host.getState()).toMatchObject({ supported: false, running: false, error: NEEDS_DESKTOP_APP });
  });

  it("shows a failing start's native text", async () => {
    const { host, native } = setup({ enabled: true, port: 80 });
    native.shell.invoke.mockImplementation(async (command: string) => {
      if (command === "agent_bridge_start") throw "Port 80 is already in use";
      return { running: false, port: null, discoveryPath: null };
    });
    await host.init();
    expect(host.getState()).toMatchObject({ running: false, port: null, error: "Port 80 is already in use" });
  });

  it.each([
    ["web", false, false],
    ["desktop-non-windows", true, false],
    ["windows", true, true],
  ] as const)("the gateway's platform is %s (shell %s, windows %s)", (platform, isShell, isWindows) => {
    expect(bridgePlatform({ isShell: () => isShell, isWindows: () => isWindows })).toBe(platform);
  });
});

describe("following the settings", () => {
  it("a port change while disabled starts nothing; while enabled it restarts on the new port", async () => {
    const { host, native, settings } = setup({ enabled: false, port: 0 });
    await host.init();
    await settings.updateSettings({ agentBridge: { port: 4555 } });
    await vi.advanceTimersByTimeAsync(0);
    expect(native.tokens()).toHaveLength(0);

    await host.setEnabled(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(host.getState().port).toBe(4555);
    await settings.updateSettings({ agentBridge: { port: 4600 } });
    await vi.advanceTimersByTimeAsync(0);
    const starts = native.calls.filter((c) => c.command === "agent_bridge_start").map((c) => c.args?.port);
    expect(starts).toEqual([4555, 4600]);
    expect(host.getState().port).toBe(4600);
    // A change of another key starts nothing.
    await settings.updateSettings({ agentBridge: { approvalTimeoutSec: 60 } });
    await vi.advanceTimersByTimeAsync(0);
    expect(native.tokens()).toHaveLength(2);
  });

  it("a restart denies the approval an agent waits on before the old listener goes", async () => {
    const { host, gateway, settings, approvals } = setup({ enabled: true, grants: { scout: "act" } });
    gateway.register(gatedSend(gateway));
    await host.init();
    const waiting = gateway.handleRaw(rpc("action.keys"));
    await vi.advanceTimersByTimeAsync(0);
    expect(approvals.count()).toBe(1);
    await settings.updateSettings({ agentBridge: { port: 4700 } });
    const answer = JSON.parse(await waiting);
    expect(answer.error.data.code).toBe("approval_denied");
    expect(approvals.count()).toBe(0);
  });

  it("answers each bridge request through the gateway and ignores events without a request id", async () => {
    const { host, native } = setup({ enabled: true });
    await host.init();
    native.deliver({ requestId: "r1", body: rpc("nope") });
    native.deliver({ body: rpc("nope") });
    native.deliver({ requestId: "r2" });
    native.deliver(null);
    await vi.advanceTimersByTimeAsync(0);
    // Answers go back in the order they finish; the native side matches them by request id.
    const codes = Object.fromEntries(
      native.calls
        .filter((c) => c.command === "agent_bridge_respond")
        .map((c) => [c.args?.requestId, JSON.parse(c.args?.response as string).error.data.code]),
    );
    expect(codes).toEqual({ r1: "method_not_found", r2: "parse_error" });
  });

  it("setAgentTier writes and removes the grant under the name's key", async () => {
    const { host, settings } = setup({ grants: { other: "act" } });
    await host.setAgentTier("  Scout ", "autonomous");
    expect(settings.section.grants).toEqual({ other: "act", scout: "autonomous" });
    await host.setAgentTier("SCOUT", null);
    expect(settings.section.grants).toEqual({ other: "act" });
  });

  it("refreshes sessions and the pending count every 2 s and on every queue change", async () => {
    const { host, gateway, approvals } = setup({ enabled: true });
    await host.init();
    const heard = vi.fn();
    host.subscribe(heard);
    await gateway.handleRaw(rpc("nope"));
    expect(host.getState().pendingApprovals).toBe(0);
    approvals.request({ kind: "action", agentName: "x", summary: "s", details: [], categories: [] }, 1000);
    expect(host.getState().pendingApprovals).toBe(1);
    expect(heard).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(2000);
    expect(heard).toHaveBeenCalledTimes(3); // the expiry at 1 s and the tick at 2 s
    expect(host.getState().pendingApprovals).toBe(0);
  });
});

describe("the kill switch", () => {
  it("stops an agent's paused run, denies the waiting call, turns the bridge off and warns", async () => {
    const { host, gateway, settings, native, fake, notify } = setup({ enabled: true, grants: { scout: "act" } });
    gateway.register(gatedSend(gateway));
    await host.init();
    gateway.markAgentRun("agent_5_1", "Scout");
    fake.set({ status: "approval_needed", plan: { id: "agent_5_1", goal: "g", chatId: "", phases: [] } });
    const waiting = gateway.handleRaw(rpc("action.keys"));
    await vi.advanceTimersByTimeAsync(0);

    await host.killSwitch();
    expect(fake.engine.stop).toHaveBeenCalledTimes(1);
    expect(JSON.parse(await waiting).error.data.code).toBe("approval_denied");
    expect(settings.section.enabled).toBe(false);
    expect(host.getState()).toMatchObject({ enabled: false, running: false, port: null, sessions: [] });
    expect(native.commands().filter((c) => c === "agent_bridge_stop")).toHaveLength(1);
    expect(notify).toHaveBeenLastCalledWith({
      kind: "agent_bridge",
      severity: "warn",
      title: "Agent Bridge disconnected",
      body: "All agents were disconnected, pending approvals denied, and the bridge token revoked.",
    });
  });

  it("leaves the user's own run alone", async () => {
    const { host, fake } = setup({ enabled: true });
    await host.init();
    fake.set({ status: "running", plan: { id: "plan_user", goal: "g", chatId: "", phases: [] } });
    await host.killSwitch();
    expect(fake.engine.stop).not.toHaveBeenCalled();
  });
});

describe("a tier request", () => {
  it("expires after five times the approval time-out (at least 150 s) and the agent keeps its tier", async () => {
    for (const [timeoutSec, expected] of [
      [10, 150_000],
      [120, 600_000],
    ] as const)
      expect(tierRequestTimeoutMs(timeoutSec)).toBe(expected);

    const { host, gateway, approvals, settings } = setup({ enabled: true, approvalTimeoutSec: 10 });
    for (const method of sessionMethods({
      gateway,
      writeGrant: (key, tier) => host.setAgentTier(key, tier),
    }))
      gateway.register(method);
    await host.init();
    const hello = JSON.parse(await gateway.handleRaw(rpc("hello", { params: { requestedTier: "act" } })));
    expect(hello.result).toMatchObject({ grantedTier: "observe", tierUpgradePending: true });
    expect(approvals.list()[0]).toMatchObject({ kind: "tier_upgrade", requestedTier: "act", expiresAt: 160_000 });
    await vi.advanceTimersByTimeAsync(149_999);
    expect(approvals.count()).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(approvals.count()).toBe(0);
    const after = JSON.parse(await gateway.handleRaw(rpc("hello")));
    expect(after.result).toMatchObject({ grantedTier: "observe", tierUpgradePending: false });
    expect(settings.section.grants).toEqual({});
  });
});
