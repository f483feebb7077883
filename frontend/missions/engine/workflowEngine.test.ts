import { runWindowKey } from "./windowIdPreparation";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ASK_MODE_PENDING_NOTE } from "../../desktop/dialogGuardService";
import type { RunWait } from "../../plan/runWaitService";
import { capture, engineKit, failing, output, phase, plan, step, NATIVE_WINDOW } from "./engine.testkit";

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(1_700_000_000_000);
});
afterEach(() => vi.useRealTimers());

describe("workflow engine: the state table", () => {
  it("loads, starts and completes with the exact log lines and one run-complete", async () => {
    const appendTimeline = vi.fn();
    const kit = engineKit({
      world: { findLocationByLastNativeWindowId: () => undefined, appendTimeline, recordActionRetry: () => undefined },
    });
    const seen: string[] = [];
    kit.engine.subscribe((state) => seen.push(state.status));
    kit.engine.loadPlan(plan([phase("p1", [step("s1", "click", { windowId: NATIVE_WINDOW })])]));
    expect(kit.engine.getState().status).toBe("idle");
    await kit.engine.start();
    const state = kit.engine.getState();
    expect(state.status).toBe("completed");
    expect(state.pauseKind).toBeUndefined();
    expect(kit.lines()).toEqual([
      "New mission plan loaded.",
      "Workflow started.",
      `Automation target: ${NATIVE_WINDOW} (native OS window for click/type/keys/scroll).`,
      "Executing: click @ Sim Browser",
      'Phase "Phase p1" completed.',
      "Workflow completed successfully.",
    ]);
    expect(kit.engine.getState().logs[0]).toMatch(/^\[\d\d:\d\d:\d\d\] New mission plan loaded\.$/);
    expect(seen).toContain("running");
    expect(kit.traces).toHaveLength(1);
    expect(kit.traces[0].outcome).toBe("completed");
    expect(state.runId).toBe("run_plan_1_1700000000000");
    expect(appendTimeline).toHaveBeenCalledWith(
      expect.objectContaining({ type: "run", outcome: "completed", note: "plan_1" }),
    );
  });

  it.each([
    ["abort", "Workflow failed (abort policy).", "failed", undefined],
    ["retry", "Workflow failed — step retries exhausted (failure policy: retry).", "failed", undefined],
    ["ask_user", "Paused — confirm how to proceed (failure policy: ask_user).", "approval_needed", "step_failure"],
    ["weird", "Workflow failed — unhandled failure policy: weird", "failed", undefined],
  ])("a failing step under policy %s: %s", async (policy, line, status, pauseKind) => {
    const kit = engineKit();
    kit.answers.set("click", failing("button not found"));
    kit.engine.loadPlan(plan([phase("p1", [step("s1", "click")], { failurePolicy: policy as "abort" })]));
    const run = kit.engine.start();
    await vi.runAllTimersAsync();
    await run;
    const state = kit.engine.getState();
    expect(state.status).toBe(status);
    expect(state.pauseKind).toBe(pauseKind);
    expect(kit.lines()).toContain("Step failed: click — policy: " + policy);
    expect(kit.lines()).toContain(line);
    expect(kit.traces.map((trace) => trace.outcome)).toEqual(status === "failed" ? ["failed"] : []);
  });

  it("a step failing under policy skip is traced as failed and the run still completes", async () => {
    const kit = engineKit();
    kit.answers.set("click", failing("nope"));
    kit.engine.loadPlan(plan([phase("p1", [step("s1", "click"), step("s2", "type", { text: "x" })])]));
    await kit.engine.start();
    expect(kit.engine.getState().status).toBe("completed");
    expect(kit.traces[0].steps.map((s) => [s.stepId, s.success, s.attempts])).toEqual([
      ["s1", false, 1],
      ["s2", true, 1],
    ]);
  });

  it("pauses at a phase gate, runs it on approve, and does not ask again after Retry step", async () => {
    const kit = engineKit();
    let fail = true;
    kit.answers.set("type", () => ({ success: !fail, timestamp: Date.now(), message: fail ? "typing failed" : "" }));
    kit.engine.loadPlan(
      plan([
        phase("p1", [step("s1", "click")]),
        phase("p2", [step("s2", "click"), step("s3", "type", { text: "a" })], {
          requiresApproval: true,
          failurePolicy: "ask_user",
        }),
      ]),
    );
    await kit.engine.start();
    let state = kit.engine.getState();
    expect(state).toMatchObject({ status: "approval_needed", pauseKind: "phase_gate", currentPhaseIndex: 1 });
    expect(state.approvalForFailedStep).toBe(false);
    expect(kit.lines()).toContain('Phase "Phase p2" requires approval before it runs.');
    kit.engine.approve();
    await kit.engine.settled();
    expect(kit.lines()).toContain("Approval granted. Running the gated phase...");
    state = kit.engine.getState();
    expect(state).toMatchObject({ status: "approval_needed", pauseKind: "step_failure", currentStepIndex: 1 });
    fail = false;
    kit.engine.retryFailedStep();
    await kit.engine.settled();
    expect(kit.lines()).toContain("Retrying the failed step...");
    expect(kit.engine.getState().status).toBe("completed");
    expect(kit.lines().filter((line) => line.includes("requires approval"))).toHaveLength(1);
  });

  it("approve after a step pause passes over the step; skip and the credential takeover", async () => {
    const kit = engineKit();
    kit.engine.loadPlan(
      plan([phase("p1", [step("login", "type", { text: "", credentialTakeover: true }), step("s2", "click")])]),
    );
    await kit.engine.start();
    expect(kit.engine.getState()).toMatchObject({
      status: "approval_needed",
      pauseKind: "credential_takeover",
      approvalForFailedStep: true,
    });
    expect(kit.lines()).toContain(
      "You drive this step (login): type the credential into the target window yourself, then click Approve to continue. Input capture is suspended and the value is never stored.",
    );
    kit.engine.approve();
    await kit.engine.settled();
    expect(kit.lines()).toContain("Approval granted. Skipping the failed step and continuing...");
    expect(kit.calls.map((call) => call.action)).toEqual(["click"]);
    expect(kit.engine.getState().status).toBe("completed");
  });

  it("a credential-takeover step that is retried is announced again, never dispatched", async () => {
    const kit = engineKit();
    kit.engine.loadPlan(plan([phase("p1", [step("login", "type", { credentialTakeover: true })])]));
    await kit.engine.start();
    kit.engine.retryFailedStep();
    await kit.engine.settled();
    expect(kit.engine.getState().pauseKind).toBe("credential_takeover");
    expect(kit.lines().filter((line) => line.startsWith("You drive this step"))).toHaveLength(2);
    expect(kit.calls).toEqual([]);
  });

  it("skip step and skip phase from a failed run re-arm run-complete: failed, then completed", async () => {
    const kit = engineKit();
    kit.answers.set("click", failing("gone"));
    kit.engine.loadPlan(
      plan([
        phase("p1", [step("s1", "click"), step("s2", "type", { text: "a" })], { failurePolicy: "abort" }),
        phase("p2", [step("s3", "type", { text: "b" })]),
      ]),
    );
    await kit.engine.start();
    expect(kit.engine.getState().status).toBe("failed");
    kit.engine.skipFailedStepAndContinue();
    await kit.engine.settled();
    expect(kit.lines()).toContain("Skipping the failed step and continuing...");
    expect(kit.engine.getState().status).toBe("completed");
    expect(kit.traces.map((trace) => [trace.runId, trace.outcome])).toEqual([
      ["run_plan_1_1700000000000", "failed"],
      ["run_plan_1_1700000000000", "completed"],
    ]);
  });

  it("Retry step after a failed run completes it: run-complete says failed, then completed", async () => {
    const kit = engineKit();
    let broken = true;
    kit.answers.set("click", () => ({ success: !broken, timestamp: 0, message: broken ? "gone" : "" }));
    kit.engine.loadPlan(plan([phase("p1", [step("s1", "click")], { failurePolicy: "abort" })]));
    await kit.engine.start();
    broken = false;
    kit.engine.retryFailedStep();
    await kit.engine.settled();
    expect(kit.traces.map((trace) => trace.outcome)).toEqual(["failed", "completed"]);
    expect(new Set(kit.traces.map((trace) => trace.runId)).size).toBe(1);
    // A finished run notifies no more.
    kit.engine.retryFailedStep();
    await kit.engine.settled();
    expect(kit.traces).toHaveLength(2);
  });

  it("skip phase while paused runs the phase capture and moves on", async () => {
    const kit = engineKit();
    kit.captures.set("notes", output("phase text"));
    kit.answers.set("click", failing("gone"));
    kit.engine.loadPlan(
      plan([
        phase("p1", [step("s1", "click"), step("s2", "click")], {
          failurePolicy: "ask_user",
          outputCapture: capture("notes"),
        }),
        phase("p2", [step("s3", "type", { text: "{{notes}}" })]),
      ]),
    );
    await kit.engine.start();
    kit.engine.skipCurrentPhase();
    await kit.engine.settled();
    expect(kit.lines()).toContain("Skipping the rest of the current phase...");
    expect(kit.lines()).toContain("Phase skipped by user: Phase p1");
    expect(kit.calls.at(-1)).toEqual({ action: "type", params: { text: "phase text" } });
  });

  it("stop in a 30 s wait ends it at once, returns to idle and sends no run-complete", async () => {
    const kit = engineKit();
    kit.answers.set("wait", async () => {
      const outcome = await kit.runWaits.hold({ kind: "wait", label: "Waiting 30 s", totalMs: 30000 });
      return { success: outcome !== "cancelled", timestamp: Date.now(), message: "wait cancelled (run stopped)" };
    });
    kit.engine.loadPlan(plan([phase("p1", [step("w", "wait", { duration: 30000 }), step("s2", "click")])]));
    const run = kit.engine.start();
    await vi.advanceTimersByTimeAsync(1000);
    expect(kit.runWaits.getActive()?.label).toBe("Waiting 30 s");
    kit.engine.stop();
    await run;
    expect(kit.runWaits.getActive()).toBeNull();
    const state = kit.engine.getState();
    expect(state).toMatchObject({ status: "idle", currentPhaseIndex: 0, currentStepIndex: 0 });
    expect(kit.lines().at(-1)).toBe("Workflow stopped.");
    await vi.advanceTimersByTimeAsync(60000);
    expect(kit.traces).toEqual([]);
    expect(kit.calls.map((call) => call.action)).toEqual(["wait"]);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("pause while a step runs: the completed step is not repeated on resume", async () => {
    const kit = engineKit();
    let release: () => void = () => undefined;
    kit.answers.set("type", () => new Promise((resolve) => (release = () => resolve({ success: true, timestamp: 0 }))));
    kit.engine.loadPlan(plan([phase("p1", [step("s1", "type", { text: "hello" }), step("s2", "click")])]));
    const run = kit.engine.start();
    await vi.advanceTimersByTimeAsync(0);
    kit.engine.pause();
    expect(kit.engine.getState().status).toBe("paused");
    expect(kit.lines()).toContain("Workflow paused.");
    release();
    await run;
    expect(kit.engine.getState()).toMatchObject({ status: "paused", currentStepIndex: 1 });
    await kit.engine.start();
    expect(kit.calls.map((call) => call.action)).toEqual(["type", "click"]);
    expect(kit.engine.getState().status).toBe("completed");
  });

  it("start is ignored while running and without a plan", async () => {
    const kit = engineKit();
    await kit.engine.start();
    expect(kit.engine.getState().status).toBe("idle");
    kit.engine.loadPlan(plan([phase("p1", [step("s1", "click")])]));
    const first = kit.engine.start();
    const second = kit.engine.start();
    await Promise.all([first, second]);
    expect(kit.calls).toHaveLength(1);
  });

  it("a failed workspace preparation fails before start and still notifies run complete", async () => {
    const kit = engineKit({
      preparation: {
        prepareWorkspaces: async () => ({ ok: false, environments: [], rebound: 0, error: "environment_not_found: x" }),
        prepareWindowIds: async () => undefined,
      },
    });
    kit.engine.loadPlan(plan([phase("p1", [step("s1", "click")])]));
    await kit.engine.start();
    expect(kit.engine.getState().status).toBe("failed");
    expect(kit.lines()).toContain("Workflow failed before start — environment_not_found: x");
    expect(kit.traces.map((trace) => trace.outcome)).toEqual(["failed"]);
  });

  it("runs steps on the window ids the run's preparation gave them; the plan keeps the user's", async () => {
    const kit = engineKit({
      preparation: {
        prepareWorkspaces: async () => ({ ok: true, environments: [], rebound: 0 }),
        prepareWindowIds: async (prepared) => {
          const [phaseId, stepIds] = [prepared.phases[0].id, prepared.phases[0].steps.map((s) => s.id)];
          const ids = new Map([
            [runWindowKey(phaseId, stepIds[0]), "native_now"],
            [runWindowKey(phaseId, stepIds[1]), null],
          ]);
          return { ids, programs: new Map() };
        },
      },
    });
    const saved = plan([
      phase("p1", [
        step("s1", "click", { windowId: "native_old" }),
        step("s2", "keys", { windowId: "native_gone", keys: ["a"] }),
      ]),
    ]);
    kit.engine.loadPlan(structuredClone(saved));
    await kit.engine.start();
    expect(kit.calls.map((call) => call.params.windowId)).toEqual(["native_now", undefined]);
    expect(kit.engine.getState().plan!.phases[0].steps.map((s) => s.params.windowId)).toEqual([
      "native_old",
      "native_gone",
    ]);
  });

  it("adoptPlanRevision: idle loads, finished keeps its place, running refuses", async () => {
    const kit = engineKit();
    const first = plan([phase("p1", [step("s1", "click")]), phase("p2", [step("s2", "click"), step("s3", "click")])]);
    expect(kit.engine.adoptPlanRevision(first)).toBe(true);
    expect(kit.lines()).toEqual(["New mission plan loaded."]);
    kit.answers.set("click", failing("x"));
    kit.engine.loadPlan({ ...first, phases: first.phases.map((p) => ({ ...p, failurePolicy: "abort" as const })) });
    await kit.engine.start();
    expect(kit.engine.getState().status).toBe("failed");
    const edited = plan([phase("p1", [step("s1", "keys", { keys: "{enter}", __dialogBound: true })])]);
    expect(kit.engine.adoptPlanRevision(edited)).toBe(true);
    expect(kit.lines().at(-1)).toBe("Plan revised in place — Retry step / Skip step / Run again use the edited plan.");
    expect(kit.engine.getState().plan?.phases[0].steps[0].params).toEqual({ keys: "{enter}" });
    kit.answers.delete("click");
    kit.engine.retryFailedStep();
    await kit.engine.settled();
    expect(kit.calls.at(-1)?.action).toBe("keys");
  });

  it("loadPlan strips engine-only params and keeps its own copy", () => {
    const kit = engineKit();
    const source = plan([phase("p1", [step("s1", "click", { __dialogBound: true, windowId: "native_1" })])]);
    kit.engine.loadPlan(source);
    source.phases[0].steps[0].params.windowId = "changed";
    expect(kit.engine.getState().plan?.phases[0].steps[0].params).toEqual({ windowId: "native_1" });
  });
});

describe("workflow engine: templates and traces", () => {
  it("runs a substituted copy: the plan keeps {{notes}}, the trace the value", async () => {
    const kit = engineKit();
    kit.captures.set("notes", output("Grand total $1,234.50"));
    kit.engine.loadPlan(
      plan([
        phase("p1", [step("read", "click", { windowId: NATIVE_WINDOW }, { outputCapture: capture("notes") })]),
        phase("p2", [step("write", "type", { text: "Total: {{notes | number}} {{missing}}" })]),
      ]),
    );
    await kit.engine.start();
    const state = kit.engine.getState();
    expect(state.plan?.phases[1].steps[0].params.text).toBe("Total: {{notes | number}} {{missing}}");
    expect(kit.calls[1].params.text).toBe("Total: 1234.50 {{missing}}");
    const trace = kit.traces[0];
    expect(trace.steps[1].runtimeParams.text).toBe("Total: 1234.50 {{missing}}");
    expect(kit.lines()).toContain('Gathered step output "notes" via deterministic (21 chars, confidence 90%)');
    expect(kit.lines()).toContain("Injected captured output(s) into write: {{notes | number}}");
    expect(kit.lines()).toContain(
      "Warning: write references {{missing}} but no matching phase output was captured yet.",
    );
    expect(trace.captureStats).toEqual({
      attempted: 1,
      byKind: { deterministic: 1 },
      charsGathered: 21,
      keysStored: ["notes"],
      keysConsumed: ["notes"],
    });
    expect(kit.lines()).toContain(
      "Capture productivity: 1 capture(s) (1 deterministic) — 21 chars gathered, 1/1 key(s) consumed downstream.",
    );
    // Run again types the new capture, not the first run's value.
    kit.captures.set("notes", output("Grand total $99"));
    await kit.engine.start();
    expect(kit.calls.at(-1)?.params.text).toBe("Total: 99 {{missing}}");
  });

  it.each([
    ["context", "Inbox - Mail", "failed"],
    ["unavailable", "capture_unavailable", "failed"],
    ["deterministic", "Dear team,\n", "completed"],
  ] as const)("a phase capture of kind %s: the mail step types only captured data", async (kind, text, status) => {
    const kit = engineKit();
    kit.captures.set(
      "editor_text",
      output(text, { phaseId: "p_editor", captureKind: kind, extractedData: { editor_text: text } }),
    );
    kit.engine.loadPlan(
      plan([
        phase("p_editor", [step("focus_editor", "focus", { windowId: NATIVE_WINDOW })], {
          label: "Copy from the editor",
          outputCapture: capture("editor_text"),
          failurePolicy: "abort",
        }),
        phase("p_mail", [step("type_body", "type", { text: "{{editor_text}}" }), step("press_send", "click")], {
          failurePolicy: "abort",
        }),
      ]),
    );
    const run = kit.engine.start();
    await vi.runAllTimersAsync();
    await run;
    expect(kit.engine.getState().status).toBe(status);
    const typed = kit.calls.filter((call) => call.action === "type" || call.action === "click");
    const missing =
      'capture_missing: type_body needs {{editor_text}}, but phase "Copy from the editor" captured no data from its window';
    if (status === "failed") {
      expect(typed).toEqual([]);
      expect(kit.lines()).toContain(missing);
      expect(kit.lines()).toContain("Workflow failed (abort policy).");
    } else {
      expect(typed.map((call) => call.params.text ?? call.action)).toEqual([text, "click"]);
      expect(kit.lines()).not.toContain(missing);
    }
  });

  it("a RunTrace carries the plan, run, times, verdicts and execution records", async () => {
    const kit = engineKit();
    kit.captures.set("summary", output("x".repeat(10), { confidence: 0.5, captureKind: "vision" }));
    const anchor = { automationId: "send" };
    kit.engine.loadPlan(
      plan(
        [
          phase("p1", [step("s1", "click", { windowId: NATIVE_WINDOW, elementAnchor: anchor })], {
            outputCapture: capture("summary", "screen_read"),
          }),
        ],
        { defaultExecutionTarget: { kind: "host" } },
      ),
    );
    const started = Date.now();
    await kit.engine.start();
    const trace = kit.traces[0];
    expect(trace).toMatchObject({
      planId: "plan_1",
      runId: `run_plan_1_${started}`,
      startedAt: started,
      outcome: "completed",
      defaultExecutionTarget: { kind: "host" },
    });
    expect(trace.finishedAt).toBeGreaterThanOrEqual(started);
    expect(trace.steps[0]).toMatchObject({
      phaseId: "p1",
      stepId: "s1",
      action: "click",
      resolvedWindowId: NATIVE_WINDOW,
      elementAnchor: anchor,
      attempts: 1,
      success: true,
      verification: { verdict: "failed", method: "vision", confidence: 0.5 },
      verified: false,
    });
    expect(trace.steps[0].elapsedMs).toBeGreaterThanOrEqual(0);
    expect(kit.lines()).toContain("Captured phase output (Phase p1) via vision — confidence 50%");
  });

  it("a failing phase capture logs and the run goes on", async () => {
    const kit = engineKit();
    kit.engine.loadPlan(plan([phase("p1", [step("s1", "click")], { outputCapture: capture("absent") })]));
    await kit.engine.start();
    expect(kit.lines()).toContain("Output capture failed: nothing to capture for absent");
    expect(kit.engine.getState().status).toBe("completed");
  });

  it("getLoopBindingNames lists the forEach names; getWorkflowContext the outputs", () => {
    const kit = engineKit();
    kit.engine.loadPlan(
      plan([
        phase("p1", []),
        phase("p2", [], { forEach: { itemsFrom: "rows", as: "row", mode: "lines" } }),
        phase("p3", [], { forEach: { itemsFrom: "rows", as: " ", mode: "lines" } }),
        phase("p4", [], { forEach: { itemsFrom: "rows", as: "row", mode: "json" } }),
      ]),
    );
    expect(kit.engine.getLoopBindingNames()).toEqual(["row"]);
    expect(kit.engine.getWorkflowContext()).toEqual({
      goal: "Do the thing",
      memoryContext: "",
      phaseOutputs: [],
      currentPhaseIndex: 0,
    });
    expect(kit.engine.stepNeedsRealOsInput("Press")).toBe(true);
    expect(kit.engine.stepNeedsRealOsInput("navigate")).toBe(false);
  });
});

describe("workflow engine: forEach", () => {
  function listPlan(mode: "lines" | "json", max?: number) {
    return plan([
      phase("p1", [step("read", "click", {}, { outputCapture: capture("rows") })]),
      phase("p2", [step("each", "type", { text: "{{item}} / {{item.name}}" })], {
        forEach: { itemsFrom: "rows", as: "item", mode, ...(max !== undefined ? { max } : {}) },
      }),
      phase("p3", [step("after", "type", { text: "{{item || none}}" })]),
    ]);
  }

  it("runs the steps once per non-blank line and restores the binding", async () => {
    const kit = engineKit();
    kit.captures.set("rows", output("alpha\n\n  beta  \ngamma"));
    kit.engine.loadPlan(listPlan("lines"));
    await kit.engine.start();
    expect(kit.calls.slice(1).map((call) => call.params.text)).toEqual([
      "alpha / {{item.name}}",
      "beta / {{item.name}}",
      "gamma / {{item.name}}",
      "none",
    ]);
    expect(kit.lines()).toContain('forEach "Phase p2" [2/3] item="beta"');
    expect(kit.engine.getState().plan?.phases[1].steps[0].params.text).toBe("{{item}} / {{item.name}}");
    expect(kit.traces[0].steps.filter((s) => s.stepId === "each")).toHaveLength(3);
  });

  it("json items: one member gives its value, several the JSON text, item.name the member", async () => {
    const kit = engineKit();
    kit.captures.set("rows", output(JSON.stringify([{ name: "Ann" }, { name: "Bo", age: 4, nested: { x: 1 } }, 7])));
    kit.engine.loadPlan(listPlan("json"));
    await kit.engine.start();
    expect(kit.calls.slice(1, 4).map((call) => call.params.text)).toEqual([
      "Ann / Ann",
      '{"name":"Bo","age":4,"nested":{"x":1}} / Bo',
      "7 / {{item.name}}",
    ]);
  });

  it("caps the items with a log line, and an empty list skips the phase without failing", async () => {
    const kit = engineKit();
    kit.captures.set("rows", output("a\nb\nc"));
    kit.engine.loadPlan(listPlan("lines", 2));
    await kit.engine.start();
    expect(kit.lines()).toContain('forEach "Phase p2": 3 items found, running the first 2 (cap).');
    expect(kit.calls.filter((call) => call.action === "type")).toHaveLength(3);

    const empty = engineKit();
    empty.captures.set("rows", output("  \n"));
    empty.engine.loadPlan(listPlan("lines"));
    await empty.engine.start();
    expect(empty.lines()).toContain(
      'forEach "Phase p2": 0 items from {{rows}} — skipping the phase (an empty list is not a failure).',
    );
    expect(empty.engine.getState().status).toBe("completed");
    expect(empty.calls.map((call) => call.params.text)).toEqual([undefined, "none"]);
  });

  it("an existing capture under the binding name is put back after the loop", async () => {
    const kit = engineKit();
    kit.captures.set("rows", output("one"));
    kit.captures.set("item", output("kept"));
    kit.engine.loadPlan(
      plan([phase("p0", [step("pre", "click", {}, { outputCapture: capture("item") })]), ...listPlan("lines").phases]),
    );
    await kit.engine.start();
    expect(kit.engine.getCapturedOutput("item")?.rawContent).toBe("kept");
    expect(kit.calls.at(-1)?.params.text).toBe("kept");
  });
});

describe("workflow engine: pacing", () => {
  it("waits the gap before every step but the first, and Continue now ends it", async () => {
    const kit = engineKit();
    const waits: (RunWait | null)[] = [];
    kit.runWaits.subscribe((wait) => waits.push(wait));
    kit.engine.loadPlan(
      plan([phase("p1", [step("a", "click"), step("b", "click"), step("c", "click")])], {
        metadata: { interStepDelayMs: 800 },
      }),
    );
    const run = kit.engine.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(kit.calls).toHaveLength(1);
    expect(kit.runWaits.getActive()).toMatchObject({
      kind: "pacing",
      label: "Pacing 0.8 s between steps",
      stepId: "b",
    });
    await vi.advanceTimersByTimeAsync(799);
    expect(kit.calls).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(kit.calls).toHaveLength(2);
    expect(kit.engine.continueWait()).toBe(true);
    await run;
    expect(kit.calls).toHaveLength(3);
    expect(kit.lines()).toContain('Continue now — ended "Pacing 0.8 s between steps" early (c).');
    expect(kit.engine.continueWait()).toBe(false);
    expect(waits.filter((wait) => wait?.kind === "pacing")).toHaveLength(2);
  });
});

describe("workflow engine: dialogs", () => {
  const record = {
    at: 0,
    reason: "pre_step",
    kind: "modal" as const,
    title: "Save changes?",
    windowId: "native_9",
    outcome: "ask_user" as const,
    actions: [],
    llmCalls: 0,
    perception: "uia" as const,
    note: "needs you",
    retargetedStepIds: [],
  };

  it.each([
    ["needs you", "needs you"],
    [ASK_MODE_PENDING_NOTE, ASK_MODE_PENDING_NOTE.slice(0, -1)],
  ])("a blocking dialog pauses the step with its pending dialog (note %j)", async (note, shown) => {
    const kit = engineKit();
    kit.dialogs.push({
      outcome: "ask_user",
      record: { ...record, note },
      pendingDialog: { title: "Save changes?", kind: "modal", controls: ["Save", "Don't Save"], windowId: "native_9" },
    });
    kit.engine.loadPlan(plan([phase("p1", [step("s1", "click")])]));
    await kit.engine.start();
    expect(kit.engine.getState()).toMatchObject({
      status: "approval_needed",
      pauseKind: "dialog",
      approvalForFailedStep: true,
      pendingDialog: { stepId: "s1", title: "Save changes?", controls: ["Save", "Don't Save"] },
    });
    expect(kit.lines()).toContain(
      `Paused — "Save changes?" is in the way of s1: ${shown}. Deal with the dialog, then Retry step.`,
    );
    kit.engine.retryFailedStep();
    await kit.engine.settled();
    expect(kit.engine.getState().pendingDialog).toBeUndefined();
    expect(kit.engine.getState().status).toBe("completed");
  });

  it("a retargeted dialog binds the steps in run state only, and they go straight to the host", async () => {
    const kit = engineKit();
    kit.dialogs.push({
      outcome: "retargeted",
      record: { ...record, outcome: "retargeted", note: "" },
      retarget: { stepIds: ["s1"], windowId: "native_9" },
    });
    kit.engine.loadPlan(plan([phase("p1", [step("s1", "click", { windowId: NATIVE_WINDOW })])]));
    await kit.engine.start();
    expect(kit.calls[0].params).toEqual({ windowId: "native_9", __dialogBound: true });
    expect(kit.engine.getState().plan?.phases[0].steps[0].params).toEqual({ windowId: NATIVE_WINDOW });
    expect(kit.lines()).toContain('Dialog "Save changes?" is expected by the plan — bound step(s) s1 to it.');
    expect(kit.traces[0].steps[0].execution).toEqual({ scope: "host", driverId: "windows-native" });
    expect(kit.traces[0].steps[0].dialogInterventions).toHaveLength(1);
  });

  it("a cleared dialog after a failure dispatches once more and the attempts add up", async () => {
    const kit = engineKit();
    let first = true;
    kit.answers.set("click", () => {
      const ok = !first;
      first = false;
      return { success: ok, timestamp: 0, message: ok ? "" : "blocked" };
    });
    kit.dialogs.push(
      { outcome: "none" },
      { outcome: "cleared", record: { ...record, outcome: "cleared", actions: ["click Save"], note: "saved" } },
    );
    kit.engine.loadPlan(plan([phase("p1", [step("s1", "click")])]));
    await kit.engine.start();
    expect(kit.lines()).toContain('Dialog "Save changes?" handled (click Save) — saved.');
    expect(kit.traces[0].steps[0]).toMatchObject({ success: true, attempts: 2 });
  });
});
