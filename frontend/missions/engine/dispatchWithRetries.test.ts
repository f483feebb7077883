import { USER, agentActor } from "../../desktop/dispatchGate";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { engineKit, phase, plan, step } from "./engine.testkit";
import { StepDispatchError, classifyFailureMessage } from "./stepDispatchError";
import type { RunWait } from "../../plan/runWaitService";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("dispatch with retries", () => {
  it("a retry-policy step failing twice succeeds the third time after two 400 ms back-offs", async () => {
    const kit = engineKit();
    let calls = 0;
    kit.answers.set("click", () => {
      calls += 1;
      return { success: calls === 3, timestamp: 0, message: calls === 3 ? "clicked" : `miss ${calls}` };
    });
    const waits: RunWait[] = [];
    kit.runWaits.subscribe((wait) => wait && waits.push(wait));
    kit.engine.loadPlan(plan([phase("p1", [step("s1", "click")], { failurePolicy: "retry" })]));
    const run = kit.engine.start();
    await vi.advanceTimersByTimeAsync(399);
    expect(calls).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls).toBe(2);
    await vi.advanceTimersByTimeAsync(400);
    await run;
    expect(waits.map((wait) => [wait.kind, wait.label, wait.totalMs])).toEqual([
      ["retry_backoff", "Retrying in 0.4 s (attempt 2/3)", 400],
      ["retry_backoff", "Retrying in 0.4 s (attempt 3/3)", 400],
    ]);
    expect(kit.lines().filter((line) => line.startsWith("Executing:"))).toEqual([
      "Executing: click @ Sim Browser (attempt 1/3)",
      "Executing: click @ Sim Browser (attempt 2/3)",
      "Executing: click @ Sim Browser (attempt 3/3)",
    ]);
    expect(kit.lines()).toContain("  → miss 1");
    expect(kit.traces[0].steps[0]).toMatchObject({ success: true, attempts: 3 });
  });

  it.each([
    ["Sim Browser", "Executing: click @ Sim Browser"],
    ["", "Executing: click @ host"],
    ["  ", "Executing: click @ host"],
  ])("names the target %j of the step's phase", async (value, line) => {
    const kit = engineKit();
    kit.engine.loadPlan(
      plan([phase("p1", [step("s1", "click")], { targetApplication: { type: "any_matching", value } })]),
    );
    await kit.engine.start();
    expect(kit.lines().filter((text) => text.startsWith("Executing:"))).toEqual([line]);
  });

  it.each(["skip", "ask_user", "abort"] as const)(
    "under policy %s a failing step is attempted once",
    async (policy) => {
      const kit = engineKit();
      kit.answers.set("click", () => ({ success: false, timestamp: 0, message: "no" }));
      kit.engine.loadPlan(plan([phase("p1", [step("s1", "click")], { failurePolicy: policy })]));
      await kit.engine.start();
      expect(kit.calls).toHaveLength(1);
    },
  );

  it("a policy failure is never retried", async () => {
    const kit = engineKit();
    kit.answers.set("click", () => ({ success: false, timestamp: 0, message: "denied", failureReason: "policy" }));
    kit.engine.loadPlan(plan([phase("p1", [step("s1", "click")], { failurePolicy: "retry" })]));
    await kit.engine.start();
    expect(kit.calls).toHaveLength(1);
  });

  it("skip phase during a back-off ends it at once and abandons the step", async () => {
    const kit = engineKit();
    kit.answers.set("click", () => ({ success: false, timestamp: 0, message: "miss" }));
    kit.engine.loadPlan(
      plan([
        phase("p1", [step("s1", "click"), step("s2", "type")], { failurePolicy: "retry" }),
        phase("p2", [step("s3", "keys")]),
      ]),
    );
    const run = kit.engine.start();
    await vi.advanceTimersByTimeAsync(100);
    kit.engine.skipCurrentPhase();
    await run;
    expect(kit.calls.map((call) => call.action)).toEqual(["click", "keys"]);
    expect(kit.lines()).toContain("Skip phase requested — abandoning the current step at its next attempt boundary...");
    expect(kit.lines()).toContain("Step abandoned (click) — skipping the rest of the phase as requested.");
    expect(kit.lines()).toContain("Phase skipped by user: Phase p1");
    expect(kit.engine.getState().status).toBe("completed");
  });

  it.each([
    ["No active session for window native_1", undefined, "resolution", false],
    ["Window not in list", undefined, "resolution", true],
    ["could not RESOLVE the target", undefined, "resolution", true],
    ["bad windowId", undefined, "resolution", true],
    ["timeout", undefined, "execution", true],
    ["No active session", "policy", "policy", false],
  ] as const)("a thrown %j is classed %s → %s (repaired: %s)", async (message, reason, expected, repairs) => {
    const reasons: string[] = [];
    const kit = engineKit({
      hostDispatch: async () => {
        throw reason ? new StepDispatchError(message, reason) : new Error(message);
      },
      verification: {
        waitFor: async () => ({ success: true, attempts: 1, failureReason: "execution" }),
        verifyPostconditions: async (_h, _p, _s, outcome) => outcome,
        verifyProbe: async (_h, _p, _s, outcome) => outcome,
        tryRepair: async (_h, _p, _s, failed) => {
          reasons.push(failed.failureReason);
          return { repaired: false, outcome: failed };
        },
      },
    });
    kit.engine.loadPlan(plan([phase("p1", [step("s1", "click")])]));
    await kit.engine.start();
    expect(kit.lines()).toContain(`Step threw: ${message}`);
    // Policy failures and a window without a session never reach self-repair.
    expect(reasons).toEqual(repairs ? [expected] : []);
  });

  it("the error class says its name and reason", () => {
    const error = new StepDispatchError("gone", "resolution");
    expect(error).toBeInstanceOf(Error);
    expect([error.name, error.reason, error.message]).toEqual(["StepDispatchError", "resolution", "gone"]);
    expect(classifyFailureMessage("No Active Desktop Control session")).toBe("resolution");
  });
});

describe("the dispatch gate of a desktop step", () => {
  it("hands each dispatch the step's gate; a refusal fails the step at once, without retrying", async () => {
    const seen: string[] = [];
    const kit = engineKit({
      stepActor: ({ planId, step: gated, template, around }) => {
        if (!around) seen.push(`${planId}:${gated.id}:${template?.id ?? "-"}`);
        return gated.id === "s1" ? USER : agentActor(async () => ({ proceed: true }));
      },
    });
    kit.answers.set("click", (params) =>
      params.n === 2
        ? { success: false, timestamp: 0, message: "The user denied: click “Send”.", failureReason: "policy" }
        : { success: true, timestamp: 0, message: "clicked" },
    );
    const steps = [1, 2, 3].map((n) => step(`s${n}`, "click", { n }));
    kit.engine.loadPlan(plan([phase("p1", steps, { failurePolicy: "retry" })]));
    await kit.engine.start();
    await vi.runAllTimersAsync();
    expect(seen).toEqual(["plan_1:s1:s1", "plan_1:s2:s2"]);
    expect(kit.calls.map((call) => [call.params.n, call.gated ?? false])).toEqual([
      [1, false],
      [2, true],
    ]);
    expect(kit.lines()).toContain("Step refused: The user denied: click “Send”.");
    expect(kit.traces[0].steps[1]).toMatchObject({ success: false, attempts: 1 });
  });
});
