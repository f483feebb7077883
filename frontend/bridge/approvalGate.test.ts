import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { MAIL, methodsKit } from "../testing/bridgeMethodsKit";
import { MAX_PENDING_APPROVALS, MAX_PENDING_APPROVALS_PER_AGENT, TOO_MANY_APPROVALS } from "./approvalGate";

beforeEach(() => void vi.useFakeTimers({ now: 5000 }));
afterEach(() => void vi.useRealTimers());

function sendKit() {
  const kit = methodsKit({}, { grants: Object.fromEntries(Array.from({ length: 8 }, (_, i) => [`bot${i}`, "act"])) });
  kit.setUnderPoint({ name: "Send", controlType: "button" });
  const click = (agent: string, n: number) =>
    kit.call("action.click", { window: MAIL.id, screenX: 300 + n, screenY: 182 }, agent, { approvalWaitMs: 0 });
  return { kit, click };
}

describe("how many approvals may wait", () => {
  it("keeps five per agent and refuses the rest at once", async () => {
    const { kit, click } = sendKit();
    const codes: string[] = [];
    for (let n = 0; n < 30; n++) codes.push(String((await click("bot0", n)).error?.data.code));
    expect(codes.filter((c) => c === "pending_approval")).toHaveLength(MAX_PENDING_APPROVALS_PER_AGENT);
    expect(codes.slice(MAX_PENDING_APPROVALS_PER_AGENT).every((c) => c === "rate_limited")).toBe(true);
    expect((await click("bot0", 99)).error?.message).toBe(TOO_MANY_APPROVALS);
    expect(kit.approvals.count()).toBe(MAX_PENDING_APPROVALS_PER_AGENT);
    expect(kit.executeAction).not.toHaveBeenCalled();
    // Once one is answered, a new one may wait again.
    kit.approvals.decide(kit.approvals.list()[0].id, false);
    await vi.advanceTimersByTimeAsync(0);
    expect((await click("bot0", 100)).error?.data.code).toBe("pending_approval");
  });

  it("caps every agent together, since names cost nothing", async () => {
    const { kit, click } = sendKit();
    for (let agent = 0; agent < 4; agent++)
      for (let n = 0; n < MAX_PENDING_APPROVALS_PER_AGENT; n++) await click(`bot${agent}`, n);
    expect(kit.approvals.count()).toBe(MAX_PENDING_APPROVALS);
    expect((await click("bot5", 0)).error).toMatchObject({
      message: TOO_MANY_APPROVALS,
      data: { code: "rate_limited" },
    });
  });

  it("lets a call sent again, and approval.wait, join what already waits, even at the cap", async () => {
    const { kit, click } = sendKit();
    for (let n = 0; n < MAX_PENDING_APPROVALS_PER_AGENT; n++) await click("bot0", n);
    const first = (await click("bot0", 0)).error!;
    expect(first.data.code).toBe("pending_approval");
    expect(kit.approvals.count()).toBe(MAX_PENDING_APPROVALS_PER_AGENT);
    const id = first.data.approvalId as string;
    expect(kit.approvals.list()[0].id).toBe(id);
    const waited = kit.call("approval.wait", { approvalId: id, timeoutMs: 5000 }, "bot0");
    kit.approvals.decide(id, true);
    expect((await waited).result).toMatchObject({ success: true, point: { screenX: 300, screenY: 182 } });
    // The approved click ran once, not once per call.
    expect(kit.executeAction).toHaveBeenCalledTimes(1);
  });
});
