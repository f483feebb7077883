import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { testGateway } from "../../testing/gatewayFixture";
import { MAX_AGENT_SESSIONS } from "../agentSessions";
import { sessionMethods, TIER_REQUEST_REFUSED } from "./sessionMethods";

function setup() {
  const { gateway, approvals, settings } = testGateway();
  const writeGrant = vi.fn((key: string, tier: string) => void (settings.grants[key] = tier));
  for (const method of sessionMethods({ gateway, writeGrant })) gateway.register(method);
  const hello = async (params: Record<string, unknown> = {}, name = "Bot") =>
    (await gateway.handle({ id: 1, method: "hello", agent: { name }, params })) as {
      result?: Record<string, unknown>;
      error?: { data: { code: string }; message: string };
    };
  return { gateway, approvals, writeGrant, hello, settings };
}

describe("hello and tier requests", () => {
  beforeEach(() => void vi.useFakeTimers({ now: 1000 }));
  afterEach(() => void vi.useRealTimers());

  it("answers the granted tier and what it allows, and refuses a tier that is none", async () => {
    const t = setup();
    const { result } = await t.hello();
    expect(result).toMatchObject({
      agentName: "Bot",
      agentId: "bot",
      grantedTier: "observe",
      tierUpgradePending: false,
      apiVersion: "1.0.0",
      platform: "desktop-non-windows",
      nativeDesktopControl: false,
    });
    expect(result?.capabilities).toHaveLength(19);
    expect((await t.hello({ requestedTier: "root" })).error?.message).toBe(
      "requestedTier must be observe | act | autonomous",
    );
  });

  it("asks the user once for a higher tier and writes the grant on approval", async () => {
    const t = setup();
    expect((await t.hello({ requestedTier: "act" })).result).toMatchObject({
      grantedTier: "observe",
      tierUpgradePending: true,
    });
    await t.hello({ requestedTier: "autonomous" });
    expect(t.approvals.list()).toHaveLength(1);
    const [request] = t.approvals.list();
    expect(request).toMatchObject({
      kind: "tier_upgrade",
      summary: "Bot asks for the act tier (currently observe)",
      requestedTier: "act",
      categories: [],
    });
    t.approvals.decide(request.id, true);
    await vi.advanceTimersByTimeAsync(0);
    expect(t.writeGrant).toHaveBeenCalledWith("bot", "act");
    expect((await t.hello()).result).toMatchObject({ grantedTier: "act", tierUpgradePending: false });
  });

  it("lets a tier request left alone expire after five times the approval time-out, keeping the tier", async () => {
    const t = setup();
    t.settings.approvalTimeoutSec = 10;
    await t.hello({ requestedTier: "act" });
    await vi.advanceTimersByTimeAsync(149999);
    expect(t.approvals.count()).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(t.approvals.count()).toBe(0);
    expect(t.writeGrant).not.toHaveBeenCalled();
    expect((await t.hello()).result).toMatchObject({ grantedTier: "observe", tierUpgradePending: false });
  });
});

describe("tier requests cannot flood the user", () => {
  beforeEach(() => void vi.useFakeTimers({ now: 1000 }));
  afterEach(() => void vi.useRealTimers());

  const ask = (t: ReturnType<typeof setup>, name: string) => t.hello({ requestedTier: "autonomous" }, name);

  it("keeps 3 requests waiting at once and answers the 4th at once with the refusal", async () => {
    const t = setup();
    for (const name of ["a1", "a2", "a3"])
      expect((await ask(t, name)).result).toMatchObject({ tierUpgradePending: true });
    const fourth = (await ask(t, "a4")).result;
    expect(fourth).toMatchObject({
      grantedTier: "observe",
      tierUpgradePending: false,
      tierRequest: TIER_REQUEST_REFUSED,
    });
    expect(t.approvals.count()).toBe(3);
    // A decided request makes room again; an answer that asked for nothing carries no refusal.
    t.approvals.decide(t.approvals.list()[0].id, false);
    expect((await ask(t, "a4")).result).toMatchObject({ tierUpgradePending: true });
    expect((await t.hello({}, "a5")).result).not.toHaveProperty("tierRequest");
  });

  it("opens at most 10 in a minute across all names, and again once the minute has passed", async () => {
    const t = setup();
    const answers = [];
    for (let i = 1; i <= 11; i++) {
      answers.push((await ask(t, `n${i}`)).result);
      t.approvals.denyAll();
      await vi.advanceTimersByTimeAsync(0);
    }
    expect(answers.slice(0, 10).every((a) => a?.tierUpgradePending === true)).toBe(true);
    expect(answers[10]).toMatchObject({ tierUpgradePending: false, tierRequest: TIER_REQUEST_REFUSED });
    await vi.advanceTimersByTimeAsync(60_000);
    expect((await ask(t, "n12")).result).toMatchObject({ tierUpgradePending: true });
  });

  it("holds the session cap when sessions wait on tier requests, keeping those that wait", async () => {
    const t = setup();
    for (const name of ["w1", "w2", "w3"]) await ask(t, name);
    for (let i = 0; i < 250; i++) await ask(t, `flood${i}`);
    expect(t.gateway.listSessions()).toHaveLength(MAX_AGENT_SESSIONS);
    expect(t.approvals.count()).toBe(3);
    const kept = t.gateway
      .listSessions()
      .filter((s) => s.tierUpgradePending)
      .map((s) => s.name);
    expect(kept).toEqual(["w1", "w2", "w3"]);
  });

  it("lets Deny all clear every waiting request, leaving the tiers as they were", async () => {
    const t = setup();
    for (const name of ["d1", "d2", "d3"]) await ask(t, name);
    t.approvals.denyAll();
    await vi.advanceTimersByTimeAsync(0);
    expect(t.approvals.count()).toBe(0);
    expect(t.writeGrant).not.toHaveBeenCalled();
    expect(t.gateway.listSessions().every((s) => !s.tierUpgradePending && s.tier === "observe")).toBe(true);
  });
});
