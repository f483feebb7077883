import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { keyChordFinding } from "../../missions/keyChords";
import { testGateway } from "../../testing/gatewayFixture";
import { gatewayStateMethods } from "./gatewayStateMethods";

type Answer = { result?: Record<string, unknown>; error?: { message: string; data: Record<string, unknown> } };

function setup() {
  const { gateway, approvals } = testGateway({ grants: { bot: "act", other: "act" } });
  for (const method of gatewayStateMethods(gateway)) gateway.register(method);
  gateway.register({
    method: "action.keys",
    tier: "act",
    handler: (params, ctx) => {
      const finding = keyChordFinding(params.keys);
      return gateway.gate.gated({
        session: ctx.session,
        method: "action.keys",
        kind: "action",
        summary: "press ctrl+enter in Inbox - Mail",
        findings: finding ? [finding] : [],
        approvalWaitMs: ctx.approvalWaitMs,
        run: async () => ({ success: true }),
      });
    },
  });
  const call = (method: string, params: Record<string, unknown> = {}, agent = "bot", extra = {}) =>
    gateway.handle({ id: 1, method, params, agent: { name: agent }, ...extra }) as Promise<Answer>;
  return { gateway, approvals, call };
}

describe("events, agents and approvals over the gateway's records", () => {
  beforeEach(() => void vi.useFakeTimers({ now: 1000 }));
  afterEach(() => void vi.useRealTimers());

  it("answers kept events at once from 0, and nothing with next = since at the last seq and no wait", async () => {
    const t = setup();
    t.gateway.records.pushEvent("engine_state", { status: "running" }, 1);
    t.gateway.records.pushEvent("run_complete", { planId: "p" }, 2);
    const all = (await t.call("events.poll", { since: 0 })).result!;
    expect((all.events as { seq: number }[]).map((e) => e.seq)).toEqual([1, 2]);
    expect(all).toMatchObject({ next: 2, dropped: false });
    expect((await t.call("events.poll", { since: 2, timeoutMs: 0 })).result).toEqual({
      events: [],
      next: 2,
      dropped: false,
    });
    const topics = (await t.call("events.poll", { since: 0, topics: ["run_complete"] })).result!;
    expect((topics.events as { topic: string }[]).map((e) => e.topic)).toEqual(["run_complete"]);
  });

  it("waits for the next event, and says when events after since were discarded", async () => {
    const t = setup();
    const waiting = t.call("events.poll", { since: 0, timeoutMs: 5000 });
    await vi.advanceTimersByTimeAsync(100);
    t.gateway.records.pushEvent("engine_state", { status: "paused" }, 3);
    expect(((await waiting).result!.events as unknown[]).length).toBe(1);
    for (let i = 0; i < 600; i++) t.gateway.records.pushEvent("engine_state", {}, 4);
    expect((await t.call("events.poll", { since: 5, timeoutMs: 0 })).result!.dropped).toBe(true);
    expect((await t.call("events.poll", { since: 0, timeoutMs: 0 })).result!.dropped).toBe(false);
  });

  it("lets the asking agent wait for its approval, and no one else", async () => {
    const t = setup();
    const asked = t.call("action.keys", { keys: ["ctrl", "enter"] }, "bot", { approvalWaitMs: 0 });
    await vi.advanceTimersByTimeAsync(0);
    const first = await asked;
    const approvalId = first.error!.data.approvalId as string;
    expect(first.error!.data.code).toBe("pending_approval");
    const stranger = await t.call("approval.wait", { approvalId }, "other");
    expect(stranger.error).toMatchObject({
      message: `No pending approval ${approvalId} for other (it may have been settled more than 10 minutes ago).`,
      data: { code: "not_found" },
    });
    const waiting = t.call("approval.wait", { approvalId, timeoutMs: 1 });
    await vi.advanceTimersByTimeAsync(1000);
    expect((await waiting).error).toMatchObject({
      message: "Waiting for the human to approve in Halyx: earlier request. Resume with approval_wait.",
      data: { code: "pending_approval", approvalId },
    });
    const approved = t.call("approval.wait", { approvalId });
    t.approvals.decide(approvalId, true);
    expect((await approved).result).toEqual({ success: true });
    const agents = (await t.call("agents.list")).result!;
    expect((agents.agents as { name: string }[]).map((a) => a.name)).toEqual(["bot", "other"]);
  });
});
