import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AgentBridgeSettings } from "../settings/settingsRecord";
import { testGateway } from "../testing/gatewayFixture";
import type { GatewayMethod } from "./agentGateway";
import { MAX_AGENT_SESSIONS } from "./agentSessions";
import { keyChordFinding } from "../missions/keyChords";
import { resolveWindow, type WindowBrief } from "./windowResolution";

function setup(overrides: Partial<AgentBridgeSettings> = {}) {
  const { gateway, approvals, notify, fake } = testGateway({ grants: {}, ...overrides });
  const ran = vi.fn();
  const methods: GatewayMethod[] = [
    {
      method: "hello",
      tier: "observe",
      handler: async (_p, ctx) => ({ name: ctx.session.name, tier: ctx.session.tier }),
    },
    {
      method: "action.keys",
      tier: "act",
      handler: async (params, ctx) => {
        const finding = keyChordFinding(params.keys);
        return gateway.gate.gated({
          session: ctx.session,
          method: "action.keys",
          kind: "action",
          summary: "press keys in Inbox - Mail",
          findings: finding ? [finding] : [],
          approvalWaitMs: ctx.approvalWaitMs,
          run: async () => (ran(params.keys), { success: true }),
        });
      },
    },
    {
      method: "boom",
      tier: "observe",
      handler: async () => {
        throw new Error("disk full");
      },
    },
  ];
  for (const method of methods) gateway.register(method);
  const call = (body: Record<string, unknown>) => gateway.handle({ jsonrpc: "2.0", id: 1, ...body });
  return { gateway, approvals, notify, ran, call, fake };
}

const codeOf = (answer: Record<string, unknown>) => (answer.error as { data: { code: string } } | undefined)?.data.code;

describe("the request pipeline", () => {
  it.each<[unknown, string]>([
    [null, "invalid_request"],
    [[1, 2], "invalid_request"],
    [{ id: 1, method: "" }, "invalid_request"],
    [{ id: 1, method: "hello", apiVersion: "2.0.0" }, "version_mismatch"],
    [{ id: 1, method: "nope" }, "method_not_found"],
    [{ id: 1, method: "boom" }, "internal_error"],
  ])("%j → %s", async (request, code) => {
    const { gateway } = setup();
    const answer = await gateway.handle(request);
    expect(codeOf(answer)).toBe(code);
  });

  it("answers in JSON-RPC form, with the version's data and the request's id", async () => {
    const { gateway } = setup();
    expect(JSON.parse(await gateway.handleRaw("{"))).toEqual({
      jsonrpc: "2.0",
      id: null,
      error: { code: -32700, message: "Request body is not valid JSON", data: { code: "parse_error" } },
    });
    const answer = await gateway.handle({ id: "a", method: "hello", apiVersion: "2.0.0" });
    expect(answer).toEqual({
      jsonrpc: "2.0",
      id: "a",
      error: {
        code: -32000,
        message:
          "Client speaks bridge API 2.0.0; Halyx speaks 1.0.0. Update the halyx CLI (or Halyx) so the major versions match.",
        data: { code: "version_mismatch", serverVersion: "1.0.0", clientVersion: "2.0.0" },
      },
    });
    for (const apiVersion of ["1.9.3", "beta"])
      expect(await gateway.handle({ id: { x: 1 }, method: "hello", apiVersion })).toMatchObject({
        id: null,
        result: {},
      });
  });

  it("refuses every method, hello too, while the bridge is disabled, and records nothing for early refusals", async () => {
    const { gateway, call } = setup({ enabled: false });
    expect(codeOf(await call({ method: "hello" }))).toBe("bridge_disabled");
    expect(gateway.listSessions()).toEqual([]);
    expect(gateway.listActivity()).toEqual([]);
  });

  it("keys one session by the trimmed, lower-cased name and tells the user of a new one", async () => {
    const { gateway, call, notify } = setup({ grants: { bot: "act" } });
    await call({ method: "hello", agent: { name: " Bot ", version: "1" } });
    const answer = await call({ method: "hello", agent: { name: "bot", version: "2" } });
    expect(answer.result).toEqual({ name: "Bot", tier: "act" });
    expect(gateway.listSessions()).toHaveLength(1);
    expect(gateway.listSessions()[0]).toMatchObject({ version: "2", counters: { calls: 2, byMethod: { hello: 2 } } });
    expect(notify).toHaveBeenCalledTimes(1);
    expect(notify).toHaveBeenCalledWith({
      kind: "agent_bridge",
      severity: "info",
      title: "Agent connected to Halyx",
      body: "Bot connected through the Agent Bridge with the act tier.",
    });
    await call({ method: "hello", params: [1] });
    expect(gateway.listSessions().map((s) => s.name)).toContain("unnamed-agent");
  });

  it("forgets the least recently seen session past the cap, calls within one millisecond in order", async () => {
    const now = vi.spyOn(Date, "now").mockReturnValue(5_000);
    const { gateway, call } = setup();
    for (let i = 0; i < MAX_AGENT_SESSIONS; i += 1) await call({ method: "hello", agent: { name: `agent${i}` } });
    await call({ method: "hello", agent: { name: "agent0" } });
    await call({ method: "hello", agent: { name: "newcomer" } });
    const names = gateway.listSessions().map((s) => s.name);
    expect(names).toHaveLength(MAX_AGENT_SESSIONS);
    expect(names).toContain("agent0");
    expect(names).not.toContain("agent1");
    now.mockRestore();
  });

  it("refuses a method above the agent's tier with the tier's texts, counting the error", async () => {
    const { gateway, call } = setup();
    const answer = await call({ method: "action.keys", agent: { name: "bot" }, params: { keys: ["a"] } });
    expect(answer.error).toMatchObject({
      message:
        '"action.keys" needs the act tier; bot is granted observe. Ask the user to raise it in Halyx → Settings → Agent Bridge (or call hello with requestedTier).',
      data: { code: "tier_insufficient", required: "act", granted: "observe" },
    });
    expect(gateway.listSessions()[0].counters.errorsByCode).toEqual({ tier_insufficient: 1 });
    expect(gateway.listActivity()[0]).toMatchObject({ ok: false, code: "tier_insufficient", method: "action.keys" });
  });
});

describe("gating consequential actions", () => {
  beforeEach(() => void vi.useFakeTimers({ now: 1000 }));
  afterEach(() => void vi.useRealTimers());

  it.each<[string, unknown, boolean]>([
    ["an autonomous ctrl+enter runs at once", ["ctrl", "enter"], false],
    ["an autonomous shift+delete asks (pinned)", ["shift", "delete"], true],
  ])("%s", async (_name, keys, asks) => {
    const { call, approvals, ran, gateway } = setup({ grants: { bot: "autonomous" } });
    const answer = call({ method: "action.keys", agent: { name: "bot" }, params: { keys }, approvalWaitMs: 0 });
    await vi.advanceTimersByTimeAsync(0);
    expect(approvals.count()).toBe(asks ? 1 : 0);
    expect(codeOf(await answer)).toBe(asks ? "pending_approval" : undefined);
    expect(ran).toHaveBeenCalledTimes(asks ? 0 : 1);
    expect(gateway.listSessions()[0].counters.autoApproved).toBe(asks ? 0 : 1);
  });

  it("asks an act agent and runs on approval; a denial and an expiry do nothing", async () => {
    const { call, approvals, ran } = setup({ grants: { bot: "act" }, approvalTimeoutSec: 60 });
    const approved = call({ method: "action.keys", agent: { name: "bot" }, params: { keys: ["ctrl", "enter"] } });
    await vi.advanceTimersByTimeAsync(0);
    approvals.decide(approvals.list()[0].id, true);
    expect((await approved).result).toEqual({ success: true });
    const denied = call({ method: "action.keys", agent: { name: "bot" }, params: { keys: ["ctrl", "enter"] } });
    await vi.advanceTimersByTimeAsync(0);
    approvals.decide(approvals.list()[0].id, false);
    expect((await denied).error).toMatchObject({ message: "The user denied: press keys in Inbox - Mail." });
    const expired = call({
      method: "action.keys",
      agent: { name: "bot" },
      params: { keys: ["alt", "s"] },
      approvalWaitMs: 120000,
    });
    await vi.advanceTimersByTimeAsync(60000);
    expect((await expired).error).toMatchObject({
      message: "No decision within 60 s; the request expired and nothing was done: press keys in Inbox - Mail.",
      data: { code: "approval_timeout" },
    });
    expect(ran).toHaveBeenCalledTimes(1);
  });

  it("stops waiting after 25 s without approvalWaitMs, leaving the approval pending", async () => {
    const { call, approvals, gateway } = setup({ grants: { bot: "act" } });
    const answer = call({ method: "action.keys", agent: { name: "bot" }, params: { keys: ["ctrl", "enter"] } });
    await vi.advanceTimersByTimeAsync(24999);
    expect(approvals.count()).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    const error = (await answer).error as { data: { code: string; approvalId: string } };
    expect(error.data.code).toBe("pending_approval");
    expect(approvals.count()).toBe(1);
    expect(gateway.gate.job(error.data.approvalId, "bot")).toBeDefined();
    expect(gateway.gate.job(error.data.approvalId, "other")).toBeUndefined();
    gateway.revokeAll();
    expect(approvals.count()).toBe(0);
    expect(gateway.listSessions()).toEqual([]);
  });
});

describe("resolving a window", () => {
  const windows: WindowBrief[] = [
    { id: "native_65552", title: "Untitled - Editor", process: "editor.exe" },
    { id: "native_70000", title: "Inbox - Mail", process: "mail.exe" },
    { id: "native_70001", title: "Inbox", process: "mail.exe" },
  ];
  it.each<[Record<string, unknown>, string]>([
    [{ window: "65552" }, "native_65552"],
    [{ hwnd: 70000 }, "native_70000"],
    [{ windowTitle: "editor" }, "native_65552"],
    [{ windowTitle: "INBOX" }, "native_70001"],
  ])("%j → %s", (params, id) => {
    expect(resolveWindow(params, windows).id).toBe(id);
  });

  it.each<[Record<string, unknown>, string, string]>([
    [{ window: "123" }, "window_not_found", "No visible window native_123. Call desktop_windows for current ids."],
    [{ windowTitle: "Calc" }, "window_not_found", 'No visible window title contains "Calc".'],
    [{ windowTitle: "mail.exe" }, "window_not_found", 'No visible window title contains "mail.exe".'],
    [{ windowTitle: "i" }, "window_ambiguous", '3 windows match "i" — pass one of the ids as window.'],
    [{}, "invalid_params", "window (id) or windowTitle is required"],
  ])("%j fails with %s", (params, code, message) => {
    expect(() => resolveWindow(params, windows)).toThrow(expect.objectContaining({ code, message }));
  });
});
