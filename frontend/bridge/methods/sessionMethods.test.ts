import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { testGateway } from "../../testing/gatewayFixture";
import { sessionMethods } from "./sessionMethods";

function setup() {
  const { gateway, approvals, settings } = testGateway();
  const writeGrant = vi.fn((key: string, tier: string) => void (settings.grants[key] = tier));
  for (const method of sessionMethods({ gateway, writeGrant })) gateway.register(method);
  const hello = async (params: Record<string, unknown> = {}) =>
    (await gateway.handle({ id: 1, method: "hello", agent: { name: "Bot" }, params })) as {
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
