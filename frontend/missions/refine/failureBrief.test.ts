import { describe, expect, it } from "vitest";
import { normalizeMissionPlanShape } from "../../plan/normalizePlan";
import type { Postcondition } from "../../plan/planTypes";
import type { EvaluationOutcome, VerdictLogEntry } from "../../plan/verdicts";
import { ScriptedModel } from "../../testing/scriptedModel";
import { explainRunFailure, explanationUnavailableText } from "./explainRunFailure";
import { buildFailureBrief, classifyVerdict, type FailureBriefJournal } from "./failureBrief";
import { remapPlanWindow } from "./remapPlanWindow";
import { allSelectionKeys } from "./selection";
import { summarizeStepVerdicts } from "./verdictSummary";

function verdict(
  stepId: string,
  outcome: EvaluationOutcome,
  checks: [Postcondition, string, boolean][] = [],
  extra: Partial<VerdictLogEntry> = {},
): VerdictLogEntry {
  return {
    runId: "run_1",
    planOrSkillId: "plan_1",
    stepId,
    tierUsed: "uia",
    checks: checks.map(([postcondition, observed, pass]) => ({ postcondition, observed, pass })),
    outcome,
    polledMs: 0,
    latencyMs: 40,
    escalatedToVision: false,
    ts: 100,
    ...extra,
  };
}

const urlCheck: Postcondition = { kind: "url_contains", expected: "/checkout" };
const elementCheck: Postcondition = { kind: "element_appears", target: { name: "Pay now" } };

function journal(extra: Partial<FailureBriefJournal> = {}): FailureBriefJournal {
  return {
    outcome: "failed",
    totalSteps: 5,
    failedSteps: 1,
    repairedSteps: 0,
    events: [],
    windowsAppeared: [],
    navigations: [],
    ...extra,
  };
}

describe("classifyVerdict", () => {
  it.each([
    [
      "a failed url check",
      verdict("s", "fail", [[urlCheck, "https://shop.test/cart", false]]),
      "navigation",
      "url_contains — observed: https://shop.test/cart",
    ],
    [
      "a failed element check",
      verdict("s", "fail", [[elementCheck, "", false]]),
      "anchor_drift",
      "element_appears — observed: (nothing)",
    ],
    [
      "a focus check",
      verdict("s", "fail", [[{ kind: "focus_on" }, "Notepad", false]]),
      "window_missing",
      "focus_on — observed: Notepad",
    ],
    [
      "navigation before anchors",
      verdict("s", "fail", [
        [elementCheck, "x", false],
        [urlCheck, "y", false],
      ]),
      "navigation",
      "element_appears — observed: x",
    ],
    [
      "an inconclusive entry",
      verdict("s", "inconclusive", [], { reason: "capture timed out" }),
      "timing",
      "capture timed out",
    ],
    [
      "an inconclusive entry without reason",
      verdict("s", "inconclusive"),
      "timing",
      "evidence was incomplete (timeout or partial capture)",
    ],
    [
      "a fail with passing checks",
      verdict("s", "fail", [[urlCheck, "/checkout", true]], { reason: "dispatch error" }),
      "unknown",
      "dispatch error",
    ],
    ["a fail without checks", verdict("s", "fail"), "unknown", "no checks ran"],
  ])("classifies %s", (_name, entry, cause, detail) => {
    expect(classifyVerdict(entry)).toEqual({ cause, detail });
  });
});

describe("buildFailureBrief", () => {
  it("explains a failed url check as navigation and suggests a retry", () => {
    const entries = [
      verdict("pay", "fail", [[urlCheck, "/cart", false]], { ts: 50 }),
      verdict("pay", "fail", [[urlCheck, "/cart", false]], { ts: 90 }),
      verdict("go", "pass", [[urlCheck, "/checkout", true]]),
      verdict("other", "fail", [[elementCheck, "", false]], { runId: "run_0" }),
    ];
    const brief = buildFailureBrief(
      "run_1",
      entries,
      journal({ goal: "Pay the order", navigations: ["a", "b", "c", "d"], windowsAppeared: ["w1"] }),
    );
    expect(brief.headline).toBe("1 step went wrong — most likely the expected page/title never appeared.");
    expect(brief.suggestions).toEqual([
      { kind: "retry_step", label: "Retry — the page/app may simply have been slow" },
    ]);
    expect(brief.contextLines).toEqual([
      "run run_1 — goal: Pay the order",
      "outcome failed; 1/5 steps failed; 0 repaired",
      "windows appeared: w1",
      "navigated: a, b, c",
      "step pay: fail — navigation (url_contains — observed: /cart)",
    ]);
  });

  it("suggests a dry run and healing for anchor drift, and a review for inconclusive steps", () => {
    const brief = buildFailureBrief("run_1", [
      verdict("b_wait", "inconclusive"),
      verdict("z_click", "fail", [[elementCheck, "", false]]),
      verdict("a_click", "fail", [[elementCheck, "", false]]),
    ]);
    expect(brief.findings.map((f) => f.stepId)).toEqual(["a_click", "z_click", "b_wait"]);
    expect(brief.headline).toBe(
      "3 steps went wrong — most likely a UI element the plan expected could not be found (anchor drift).",
    );
    expect(brief.suggestions.map((s) => s.kind)).toEqual([
      "dry_run_macro",
      "enable_healing",
      "retry_step",
      "review_verification",
    ]);
    expect(brief.contextLines[0]).toBe("run run_1");
  });

  it("records nothing for a run without verdicts or journal", () => {
    const brief = buildFailureBrief("run_1", []);
    expect(brief).toEqual({
      runId: "run_1",
      headline: "No failing checks were recorded for this run.",
      findings: [],
      suggestions: [],
      contextLines: ["run run_1"],
    });
  });

  it("falls back to the journal's first failed step, or an unknown step, and suggests re-recording", () => {
    const named = buildFailureBrief(
      "run_1",
      [],
      journal({
        events: [
          { stepId: "ok", success: true },
          { stepId: "type_pw", success: false },
        ],
      }),
    );
    expect(named.findings).toEqual([
      {
        stepId: "type_pw",
        outcome: "skipped",
        cause: "unknown",
        detail: "the step failed to execute (no verification evidence was recorded)",
      },
    ]);
    const unnamed = buildFailureBrief("run_1", [], journal());
    expect(unnamed.findings[0].stepId).toBe("(unknown step)");
    expect(unnamed.headline).toBe("1 step went wrong — most likely an unclassified failure.");
    expect(unnamed.suggestions).toEqual([
      { kind: "rerecord", label: "Re-record the failing portion — the flow may have changed" },
    ]);
    expect(buildFailureBrief("run_1", [], journal({ failedSteps: 0 })).findings).toEqual([]);
    expect(buildFailureBrief("run_1", [], journal({ outcome: "completed" })).findings).toEqual([]);
  });

  it("lists at most eight step lines", () => {
    const entries = Array.from({ length: 10 }, (_, i) => verdict(`s${i}`, "fail"));
    expect(buildFailureBrief("run_1", entries).contextLines).toHaveLength(9);
  });
});

describe("explainRunFailure", () => {
  it("asks the reasoning model with the fixed lines and the context, and trims the answer", async () => {
    const model = new ScriptedModel(["  The checkout page never loaded.  \n"]);
    const brief = buildFailureBrief("run_1", [verdict("pay", "fail", [[urlCheck, "/cart", false]])]);
    expect(await explainRunFailure(brief, { model })).toBe("The checkout page never loaded.");
    expect(model.calls[0].task).toBe("reasoning");
    expect(model.calls[0].prompt.split("\n")).toEqual([
      "You are the reliability assistant inside a desktop automation app. A run just failed.",
      "Below is a machine-generated triage brief (step verdicts + causes). Explain to the user in",
      "2-4 short sentences of plain English what most likely went wrong and what to do next.",
      "Be specific to the evidence; do not invent steps that are not listed. No markdown headers.",
      "",
      ...brief.contextLines,
    ]);
    expect(explanationUnavailableText("quota exceeded")).toBe(
      "AI explanation unavailable (quota exceeded). The brief above is complete.",
    );
  });
});

describe("summarizeStepVerdicts", () => {
  it("keeps the latest entry per step, counts attempts, names expected values and sorts by time", () => {
    const summary = summarizeStepVerdicts([
      verdict("b", "fail", [[elementCheck, "", false]], { ts: 300 }),
      verdict("a", "fail", [], { ts: 100, reason: "first" }),
      verdict("a", "pass", [[{ kind: "no_unexpected_foreground", allowed: ["Notepad", "Edge"] }, "Edge", true]], {
        ts: 200,
      }),
      verdict(
        "a",
        "inconclusive",
        [[{ kind: "element_gone", target: { automationId: "spinner", name: "Loading" } }, "", false]],
        { ts: 200 },
      ),
      verdict(
        "c",
        "pass",
        [
          [{ kind: "focus_on" }, "x", true],
          [{ kind: "window_title_contains", expected: "Inbox" }, "Inbox - Mail", true],
        ],
        { ts: 150 },
      ),
    ]);
    expect(summary.map((s) => [s.stepId, s.outcome, s.attempts, s.ts])).toEqual([
      ["c", "pass", 1, 150],
      ["a", "inconclusive", 3, 200],
      ["b", "fail", 1, 300],
    ]);
    expect(summary[0].checks.map((c) => c.expected)).toEqual(["(step anchor)", "Inbox"]);
    expect(summary[1].checks).toEqual([{ kind: "element_gone", observed: "", pass: false, expected: "spinner" }]);
    expect(summary[2].checks[0].expected).toBe("Pay now");
    const allowed = summarizeStepVerdicts([
      verdict("d", "pass", [[{ kind: "no_unexpected_foreground", allowed: ["Notepad", "Edge"] }, "Edge", true]]),
    ]);
    expect(allowed[0].checks[0].expected).toBe("Notepad, Edge");
  });
});

describe("plan editor helpers", () => {
  const plan = normalizeMissionPlanShape({
    id: "p",
    phases: [
      {
        id: "a",
        steps: [
          { id: "s1", action: "click", params: { target: "OK", windowId: "win_7" } },
          { id: "s2", action: "type", params: { text: "hi", windowId: "native_4242" } },
        ],
      },
      { id: "b", steps: [{ id: "s3", action: "focus", params: { windowId: "native_1" } }] },
    ],
  });

  it("lists every phase key followed by its step keys", () => {
    expect(allSelectionKeys(plan)).toEqual(["phase:a", "step:s1", "step:s2", "phase:b", "step:s3"]);
  });

  it("remaps the steps of a requirement by window id or native handle, in a copy", () => {
    const remapped = remapPlanWindow(
      plan,
      { original_window_id: "win_7", original_native_hwnd: 4242 },
      { id: "native_99" },
    );
    expect(remapped.phases.flatMap((p) => p.steps.map((s) => s.params.windowId))).toEqual([
      "native_99",
      "native_99",
      "native_1",
    ]);
    expect(plan.phases[0].steps[0].params.windowId).toBe("win_7");
    const byHandle = remapPlanWindow(plan, { original_native_hwnd: 1 }, { id: "native_5" });
    expect(byHandle.phases[1].steps[0].params.windowId).toBe("native_5");
    expect(byHandle.phases[0].steps[0].params.windowId).toBe("win_7");
  });
});
