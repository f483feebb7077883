import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { EngineVerification, VerificationHost } from "./verificationPort";
import { inertVerification, WAIT_FOR_NEEDS_VERIFICATION } from "./verificationPort";
import { capture, engineKit, failing, output, phase, plan, step, NATIVE_WINDOW } from "./engine.testkit";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("what the engine lends verification", () => {
  it("a repair is written into the plan as a delta, its settling wait is no step of it, and the run stays on the repaired step", async () => {
    let host: VerificationHost | null = null;
    const verification: EngineVerification = {
      ...inertVerification,
      async tryRepair(lent, phaseOf, stepOf) {
        host = lent;
        expect(lent.spendMissionRepair()).toBe(2);
        const repaired = lent.applyRepair(phaseOf, stepOf, {
          repairedParams: { target: "Send now", __dialogBound: true },
          insertWaitMsBefore: 1500,
          note: "the button was renamed",
        });
        return { repaired: true, outcome: await lent.redispatch(phaseOf, repaired) };
      },
    };
    const kit = engineKit({ verification });
    kit.engine.loadPlan(
      plan([phase("p1", [step("open", "click", { target: "Open" }), step("send", "click", { target: "{{label}}" })])]),
    );
    kit.answers.set("click", (params) => ({
      success: params.target !== "Send",
      timestamp: 0,
      message: params.target === "Send" ? "no Send button" : "",
    }));
    kit.engine.setTemplateAugmenter(() => ({ label: output("Send") }));
    await kit.engine.start();
    const steps = kit.engine.getState().plan!.phases[0].steps;
    expect(steps.map((s) => [s.id, s.action, s.params])).toEqual([
      ["open", "click", { target: "Open" }],
      ["send", "click", { target: "Send now" }],
    ]);
    expect(kit.calls.map((call) => call.params.target)).toEqual(["Open", "Send", "Send now"]);
    expect(kit.traces[0].steps.map((s) => [s.stepId, s.success, s.repaired])).toEqual([
      ["open", true, undefined],
      ["send", true, true],
    ]);
    expect(host!.trace()).toHaveLength(2);
    expect(host!.planOrSkillId).toBe("plan_1");
    expect(kit.engine.getState().status).toBe("completed");
  });

  it("a repair inside a loop fixes that item's attempt; the plan and the later items keep the placeholder", async () => {
    let repairs = 0;
    const verification: EngineVerification = {
      ...inertVerification,
      async tryRepair(lent, phaseOf, stepOf) {
        repairs += 1;
        const repaired = lent.applyRepair(phaseOf, stepOf, {
          repairedParams: { target: "Open fixed", button: "left" },
          note: "renamed",
        });
        return { repaired: true, outcome: await lent.redispatch(phaseOf, repaired) };
      },
    };
    const kit = engineKit({ verification });
    kit.captures.set("rows", output("alpha\nbeta\ngamma"));
    kit.engine.loadPlan(
      plan([
        phase("p1", [step("read", "click", {}, { outputCapture: capture("rows") })]),
        phase("p2", [step("open", "click", { target: "Open {{item}}" })], {
          forEach: { itemsFrom: "rows", as: "item", mode: "lines" },
        }),
      ]),
    );
    kit.answers.set("click", (params) => ({ success: params.target !== "Open alpha", timestamp: 0 }));
    await kit.engine.start();
    expect(repairs).toBe(1);
    expect(kit.calls.slice(1).map((call) => call.params.target)).toEqual([
      "Open alpha",
      "Open fixed",
      "Open beta",
      "Open gamma",
    ]);
    // What the repair added is the item's too: the later items and the plan have none of it.
    expect(kit.calls.slice(1).map((call) => call.params.button)).toEqual([undefined, "left", undefined, undefined]);
    expect(kit.engine.getState().plan!.phases[1].steps[0].params).toEqual({ target: "Open {{item}}" });
    expect(kit.engine.getState().status).toBe("completed");
  });

  it("a repair made while verifying a step marks the step repaired in the trace, with the params it ran with", async () => {
    const kit = engineKit({
      verification: {
        ...inertVerification,
        async verifyPostconditions(lent, phaseOf, stepOf, outcome) {
          const repaired = lent.applyRepair(phaseOf, stepOf, { repairedParams: { target: "Message" }, note: "focus" });
          return { ...(await lent.redispatch(phaseOf, repaired)), attempts: outcome.attempts + 1 };
        },
      },
    });
    kit.engine.loadPlan(
      plan([
        phase("p1", [
          step("to", "type", { target: "To", text: "bob" }, { verify: { tier: "uia", postconditions: [] } }),
        ]),
      ]),
    );
    await kit.engine.start();
    expect(kit.traces[0].steps.map((s) => [s.stepId, s.success, s.repaired, s.attempts, s.runtimeParams])).toEqual([
      ["to", true, true, 2, { target: "Message", text: "bob" }],
    ]);
  });

  it("verdicts set through the host reach the trace; the mission repair budget runs out at three", async () => {
    const left: (number | null)[] = [];
    const kit = engineKit({
      verification: {
        ...inertVerification,
        async verifyPostconditions(lent, _phase, stepOf, outcome) {
          lent.setStepVerdict(stepOf.id, { verdict: "verified", method: "element_state", confidence: 1 });
          for (let i = 0; i < 4; i++) left.push(lent.spendMissionRepair());
          return outcome;
        },
      },
    });
    kit.engine.loadPlan(
      plan([
        phase("p1", [
          step("s1", "click", { windowId: NATIVE_WINDOW }, { verify: { tier: "uia", postconditions: [] } }),
        ]),
      ]),
    );
    await kit.engine.start();
    expect(left).toEqual([2, 1, 0, null]);
    expect(kit.traces[0].steps[0]).toMatchObject({
      verification: { verdict: "verified", method: "element_state" },
      verified: true,
    });
  });

  it("a dialog met by verification pauses the run for the step instead of applying the policy", async () => {
    const kit = engineKit({
      verification: {
        ...inertVerification,
        async verifyProbe(lent, phaseOf, stepOf) {
          expect(await lent.dialogCheck(phaseOf, stepOf, "probe failed")).toBe("pause");
          return { success: false, attempts: 1, failureReason: "verification", lastMessage: "probe failed" };
        },
      },
    });
    kit.dialogs.push(
      { outcome: "none" },
      {
        outcome: "persisted",
        pendingDialog: { title: "Update available", kind: "modal", controls: ["Later"], windowId: "native_5" },
      },
    );
    kit.engine.loadPlan(
      plan([
        phase("p1", [step("s1", "click", {}, { outputCapture: capture("k", "element_state") })], {
          failurePolicy: "abort",
        }),
      ]),
    );
    await kit.engine.start();
    expect(kit.engine.getState()).toMatchObject({
      status: "approval_needed",
      pauseKind: "dialog",
      pendingDialog: { stepId: "s1", title: "Update available" },
    });
    expect(kit.lines()).not.toContain("Workflow failed (abort policy).");
    expect(kit.traces).toEqual([]);
  });

  it("a host wait_for without a verification service fails with its message", async () => {
    const outcomes: string[] = [];
    const kit = engineKit({
      verification: {
        ...inertVerification,
        async tryRepair(_host, _phase, _step, failed) {
          outcomes.push(failed.lastMessage ?? "");
          return { repaired: false, outcome: failed };
        },
      },
    });
    kit.engine.loadPlan(plan([phase("p1", [step("w", "wait_for", { windowId: NATIVE_WINDOW })])]));
    await kit.engine.start();
    expect(outcomes).toEqual([WAIT_FOR_NEEDS_VERIFICATION]);
    expect(kit.calls).toEqual([]);
  });

  it("a host phase capture carries the screen's state afterwards", async () => {
    const kit = engineKit({
      postState: {
        snapshotPreStep: async () => undefined,
        capture: async () => ({
          foreground: {
            windowId: NATIVE_WINDOW,
            fingerprint: "f",
            title: "Example Domain - Google Chrome",
            processName: "chrome",
          },
          appeared: [{ windowId: "native_2", fingerprint: "g", title: "Save As", processName: "chrome" }],
          disappeared: [],
          capturedAt: 0,
          captureLatencyMs: 1,
          partial: false,
        }),
      },
    });
    kit.captures.set("page", output("x".repeat(300), { extractedData: { _foreground: "" } }));
    kit.engine.loadPlan(plan([phase("p1", [step("s1", "click")], { outputCapture: capture("page") })]));
    await kit.engine.start();
    expect(kit.engine.getCapturedOutput("page")?.extractedData).toEqual({
      _foreground: "Example Domain - Google Chrome",
      _page_title: "Example Domain",
      _windows_appeared: "Save As",
    });
  });

  it("a throwing run-complete listener does not keep the others from the trace", async () => {
    const kit = engineKit();
    const seen: string[] = [];
    kit.engine.subscribeRunComplete(() => {
      throw new Error("listener broke");
    });
    kit.engine.subscribeRunComplete((trace) => seen.push(trace.outcome));
    kit.answers.set("click", failing("x"));
    kit.engine.loadPlan(plan([phase("p1", [step("s1", "click")], { failurePolicy: "abort" })]));
    await kit.engine.start();
    expect(seen).toEqual(["failed"]);
    expect(kit.traces).toHaveLength(1);
    expect(kit.errors).toHaveLength(1);
  });
});
