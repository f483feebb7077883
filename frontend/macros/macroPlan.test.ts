import { describe, expect, it } from "vitest";
import { macroChainToMissionPlan, macroRecordingToMissionPlan } from "./macroPlan";
import { recordedStep, recordingOf } from "../testing/macroRecordingFixture";
import type { MacroRecording, MacroStep } from "./macroRecording";

const step = recordedStep;
const recording = (steps: MacroStep[], extra: Partial<MacroRecording> = {}) =>
  recordingOf(steps, { recordingId: "rec-1", displayName: "Log in", ...extra });

const newId = () => "plan-1";
const masked = step(2, "type", { type: "type", text: "", masked: true, secretRef: "secret_1" });

describe("macroRecordingToMissionPlan", () => {
  it("converts each action's params, typed by the action and never by the stored params", () => {
    const anchor = { automationId: "ok", name: "OK" };
    const steps: MacroStep[] = [
      step(
        1,
        "click",
        { type: "keys", relX: 0.2, relY: 0.4, button: "right", clickCount: 2, junk: 1 },
        {
          elementAnchor: anchor,
          postElementAnchor: { name: "Next" },
        },
      ),
      step(2, "type", { type: "click", text: "hello" }),
      step(3, "keys", { keys: ["ctrl", "s"] }),
      step(4, "scroll", { relX: 0.5, delta: -2 }),
      step(5, "focus", { type: "type", text: "x" }),
      step(6, "navigate", { type: "type", url: "https://a.test", text: "x" }),
      step(7, "wait", { ms: 300 }),
      step(8, "wait_for", { postcondition: { kind: "url_contains", expected: "done" }, timeoutMs: 5000 }),
      step(9, "hover" as MacroStep["action"], { type: "click", relX: 1 }),
    ];
    const plan = macroRecordingToMissionPlan(recording(steps), "  ", { windowMap: { native_1: "native_9" }, newId });
    expect(plan.phases[0].steps.map((s) => [s.id, s.action, s.params])).toEqual([
      [
        "macro_1",
        "click",
        {
          windowId: "native_9",
          type: "click",
          normalizedRel: true,
          relX: 0.2,
          relY: 0.4,
          button: "right",
          clickCount: 2,
          elementAnchor: anchor,
          postElementAnchor: { name: "Next" },
        },
      ],
      ["macro_2", "type", { windowId: "native_9", type: "type", text: "hello" }],
      ["macro_3", "keys", { windowId: "native_9", type: "keys", keys: ["ctrl", "s"] }],
      ["macro_4", "scroll", { windowId: "native_9", type: "scroll", relX: 0.5, delta: -2 }],
      ["macro_5", "focus", { windowId: "native_9", type: "focus" }],
      ["macro_6", "navigate", { windowId: "native_9", url: "https://a.test" }],
      ["macro_7", "wait", { windowId: "native_9", type: "wait", ms: 300 }],
      [
        "macro_8",
        "wait_for",
        {
          windowId: "native_9",
          type: "wait_for",
          postcondition: { kind: "url_contains", expected: "done" },
          timeoutMs: 5000,
        },
      ],
      ["macro_9", "hover", { windowId: "native_9" }],
    ]);
    expect(plan).toMatchObject({
      id: "plan-1",
      goal: "Log in",
      chatId: "macro-compile",
      metadata: { sourceRecordingId: "rec-1" },
    });
    expect(plan.phases[0]).toMatchObject({
      id: "phase_recorded_macro",
      label: "Log in",
      targetApplication: { type: "any_matching", value: "recorded_macro" },
      failurePolicy: "retry",
    });
    expect(plan.phases[0].requiresApproval).toBeUndefined();
  });

  it.each([
    ["no value", {}, false, true],
    ["an empty value", { secret_1: "" }, true, true],
    ["a value", { secret_1: "s3cr3t" }, true, false],
  ])("a masked step with %s keeps an empty text", (_name, secretValues, credentialTakeover, unresolved) => {
    const plan = macroRecordingToMissionPlan(recording([masked]), "", { secretValues, credentialTakeover, newId });
    const params = plan.phases[0].steps[0].params;
    expect(params).toMatchObject({ type: "type", text: "", masked: true, secretRef: "secret_1" });
    expect(JSON.stringify(plan)).not.toContain("s3cr3t");
    expect(plan.metadata?.unresolvedSecrets).toEqual(unresolved ? ["secret_1"] : undefined);
    expect(plan.phases[0].requiresApproval).toBe(unresolved ? true : undefined);
    expect(params.credentialTakeover).toBe(unresolved && credentialTakeover ? true : undefined);
  });

  it("substitutes text and url parameters, never a secret one nor type or windowId", () => {
    const steps = [
      step(1, "type", { type: "type", text: "old" }),
      step(3, "navigate", { url: "https://old.test" }),
      masked,
    ];
    const rec = recording(steps, {
      parameters: [
        { id: "p1", label: "Name", kind: "text", occurrences: [{ stepSeq: 1, field: "text" }] },
        {
          id: "p2",
          label: "Site",
          kind: "url",
          occurrences: [
            { stepSeq: 3, field: "url" },
            { stepSeq: 3, field: "windowId" as "url" },
          ],
        },
        { id: "secret_1", label: "Password", kind: "secret", occurrences: [{ stepSeq: 2, field: "text" }] },
      ],
    });
    const plan = macroRecordingToMissionPlan(rec, "", {
      parameterValues: { p1: "new", p2: "https://new.test", secret_1: "leak" },
      newId,
    });
    const [typed, typedSecret, navigated] = [plan.phases[0].steps[0], plan.phases[0].steps[2], plan.phases[0].steps[1]];
    expect(typed.params.text).toBe("new");
    expect(navigated.params).toEqual({ windowId: "native_1", url: "https://new.test" });
    expect(typedSecret.params.text).toBe("");
    expect(JSON.stringify(plan)).not.toContain("leak");
  });

  it("copies approval and verification, paces, and binds the workspace", () => {
    const verify = { postconditions: [{ kind: "window_title_contains", expected: "Done" }] };
    const rec = recording([step(1, "click", { relX: 0.5, relY: 0.5 }, { requiresApproval: true, verify })], {
      executionBinding: "environment:env-7",
      sourceLiveSessionId: "live-3",
    });
    const plan = macroRecordingToMissionPlan(rec, " Goal ", { interStepDelayMs: 200, failurePolicy: "skip", newId });
    expect(plan.goal).toBe("Goal");
    expect(plan.phases[0].steps[0].params.requiresApproval).toBe(true);
    expect(plan.phases[0].steps[0].verify).toEqual(verify);
    expect(plan.phases[0]).toMatchObject({ requiresApproval: true, failurePolicy: "skip" });
    expect(plan.metadata).toEqual({ interStepDelayMs: 200, sourceRecordingId: "rec-1", sourceLiveSessionId: "live-3" });
    expect(plan.defaultExecutionTarget).toEqual({ kind: "environment", environmentId: "env-7" });
    expect(macroRecordingToMissionPlan(rec, "", { interStepDelayMs: 0 }).metadata).not.toHaveProperty(
      "interStepDelayMs",
    );
  });
});

describe("macroChainToMissionPlan", () => {
  it("refuses an empty chain", () => {
    expect(macroChainToMissionPlan([], "")).toEqual({ ok: false, error: "Macro chain needs at least one recording." });
  });

  it("makes one phase per recording, takes no secret values and names the unresolved ones per link", () => {
    const first = recording([step(1, "click", { relX: 0.1, relY: 0.1 })]);
    const second = recording([masked], { recordingId: "rec-2", displayName: "Save" });
    const result = macroChainToMissionPlan([first, second], "", {
      interStepDelayMs: 100,
      perRecording: { "rec-2": { windowMap: { native_1: "native_5" } } },
      newId,
    });
    if (!result.ok) throw new Error(result.error);
    const plan = result.plan;
    expect(plan.goal).toBe("Chain: Log in → Save");
    expect(plan.chatId).toBe("macro-chain");
    expect(plan.phases.map((p) => [p.id, p.label, p.failurePolicy, p.steps.map((s) => s.id)])).toEqual([
      ["chain_0_rec-1", "1. Log in", "skip", ["chain0_macro_1"]],
      ["chain_1_rec-2", "2. Save", "skip", ["chain1_macro_2"]],
    ]);
    expect(plan.phases[1].steps[0].params.windowId).toBe("native_5");
    expect(plan.metadata).toEqual({
      source: "macro-chain",
      sourceRecordingIds: ["rec-1", "rec-2"],
      interStepDelayMs: 100,
      unresolvedSecrets: ["chain1:secret_1"],
    });
  });
});
