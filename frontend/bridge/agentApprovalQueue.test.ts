import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { browserTimers } from "../common/clock";
import { AgentApprovalQueue, type ApprovalRequestInput } from "./agentApprovalQueue";

const input = (summary: string): ApprovalRequestInput => ({
  kind: "action",
  agentName: "bot",
  summary,
  details: [],
  categories: ["send"],
});

describe("the approval queue", () => {
  beforeEach(() => void vi.useFakeTimers({ now: 1000 }));
  afterEach(() => void vi.useRealTimers());
  const queue = () => new AgentApprovalQueue({ now: () => Date.now(), timers: browserTimers });

  it("numbers requests per page life and lists them oldest first", () => {
    const q = queue();
    const a = q.request(input("a"), 5000);
    vi.advanceTimersByTime(10);
    const b = q.request(input("b"), 5000);
    expect([a.id, b.id]).toEqual(["agap_1000_1", "agap_1010_2"]);
    expect(q.list().map((r) => [r.summary, r.expiresAt])).toEqual([
      ["a", 6000],
      ["b", 6010],
    ]);
  });

  it("settles each request exactly once", async () => {
    const q = queue();
    const listener = vi.fn();
    q.subscribe(listener);
    const a = q.request(input("a"), 5000);
    expect(q.decide(a.id, true)).toBe(true);
    expect(q.decide(a.id, false)).toBe(false);
    vi.advanceTimersByTime(6000);
    await expect(a.decision).resolves.toBe("approved");
    expect(listener).toHaveBeenCalledTimes(2);
    expect(q.count()).toBe(0);
  });

  it("expires a request at its time and never without one", async () => {
    const q = queue();
    const timed = q.request(input("a"), 3000);
    const untimed = q.request(input("b"), 0);
    vi.advanceTimersByTime(2999);
    expect(q.count()).toBe(2);
    vi.advanceTimersByTime(1);
    await expect(timed.decision).resolves.toBe("expired");
    vi.advanceTimersByTime(10 ** 9);
    expect(q.list().map((r) => r.id)).toEqual([untimed.id]);
    q.denyAll();
    await expect(untimed.decision).resolves.toBe("denied");
  });
});
