import { describe, expect, it } from "vitest";
import { readLlmJson } from "../../models/parseLlmJson";
import { normalizeMissionPlanShape } from "../../plan/normalizePlan";
import { planJsonForPrompt } from "../../plan/planGate";
import type { MultiWindowMissionPlan } from "../../plan/planTypes";
import { cutReplies } from "../../testing/cutReplies";
import { ScriptedModel } from "../../testing/scriptedModel";
import { PlanEnhancer } from "./planEnhancer";
import { PlanRefiner } from "./planRefiner";
import type { RefineDeps } from "./refineDeps";
import { REWRITE_MODES, type RewriteMode } from "./rewriteTail";
import { focusBlockJson } from "./selection";

const NOW = 1_700_000_000_000;
// What the fixed clock and a random draw of 0.5 give: half of 36^6 in base 36.
const FRESH_ID = `plan_${NOW}_i00000`;

function sourcePlan(): MultiWindowMissionPlan {
  return normalizeMissionPlanShape({
    id: "plan_src",
    chatId: "chat_src",
    goal: "Copy the order total into the report",
    metadata: { compiledBy: "planner", note: "source" },
    defaultExecutionTarget: { kind: "environment", environmentId: "ws_1" },
    phases: [
      {
        id: "open",
        label: "Open the shop",
        executionTarget: { kind: "environment", environmentId: "ws_2" },
        steps: [
          { id: "go", action: "navigate", params: { url: "https://shop.test" } },
          { id: "pause", action: "wait", params: { duration: 3000 } },
        ],
      },
      { id: "copy", label: "Copy the total", steps: [{ id: "grab", action: "click", params: { target: "Copy" } }] },
    ],
  });
}

/** The source plan as a model would echo it, with some changes applied. */
function replyPlan(change: (plan: Record<string, unknown>) => void = () => {}): Record<string, unknown> {
  const plan = JSON.parse(JSON.stringify(sourcePlan())) as Record<string, unknown>;
  delete plan.defaultExecutionTarget;
  for (const phase of plan.phases as Record<string, unknown>[]) delete phase.executionTarget;
  change(plan);
  return plan;
}

function depsWith(replies: (string | Error)[]) {
  const model = new ScriptedModel(replies);
  const labels: (string | undefined)[] = [];
  const deps: RefineDeps = {
    model,
    parseJson: (text, label) => {
      labels.push(label);
      return readLlmJson(text, label);
    },
    now: () => NOW,
    random: () => 0.5,
  };
  return { model, labels, deps };
}

const AUDIT = JSON.stringify({ observe: ["o"], reflect: ["r"], act: ["a"], evaluate: ["e"] });

/** The whole reply of a mode: the plan under the mode's key, then the lists. */
function rewriteReply(mode: RewriteMode, plan: unknown): string {
  const key = mode === "enhance" ? "enhancedPlan" : "refinedPlan";
  return JSON.stringify({ [key]: plan, highlights: ["h"] });
}

/** What the model answers a mode: enhance and optimize audit first. */
const repliesOf = (mode: RewriteMode, reply: string) => (mode === "refine" ? [reply] : [AUDIT, reply]);

/** Runs one rewrite of the source plan. */
async function rewrite(mode: RewriteMode, deps: RefineDeps, source = sourcePlan()): Promise<MultiWindowMissionPlan> {
  if (mode === "enhance") return (await new PlanEnhancer(deps).enhance(source)).enhancedPlan;
  if (mode === "optimize") return (await new PlanRefiner(deps).optimize(source, ["phase:open"])).refinedPlan;
  return (await new PlanRefiner(deps).refine(source, ["phase:open"], "shorter")).refinedPlan;
}

const refineReply = (refinedPlan: unknown, extra: Record<string, unknown> = {}) =>
  JSON.stringify({ refinedPlan, highlights: ["Waits are shorter"], changedStepIds: ["pause"], ...extra });

describe("the shared rewrite tail", () => {
  it("gives a plan without id a fresh id, merges metadata and carries goal and targets over", async () => {
    const { deps, model } = depsWith([
      refineReply(
        replyPlan((plan) => {
          delete plan.id;
          delete plan.goal;
          delete plan.chatId;
          plan.metadata = { note: "model", refinedFromPlanId: "spoofed" };
        }),
      ),
    ]);
    const source = sourcePlan();
    const before = JSON.stringify(source);
    const result = await new PlanRefiner(deps).refine(source, ["step:pause"], "  make the wait shorter ");
    const plan = result.refinedPlan;
    expect(plan.id).toBe(FRESH_ID);
    expect(plan.chatId).toBe("chat_src");
    expect(plan.goal).toBe("Copy the order total into the report");
    expect(plan.metadata).toEqual({
      compiledBy: "planner",
      note: "model",
      refinedFromPlanId: "plan_src",
      refinedAt: NOW,
    });
    expect(plan.defaultExecutionTarget).toEqual({ kind: "environment", environmentId: "ws_1" });
    expect(plan.phases[0].executionTarget).toEqual({ kind: "environment", environmentId: "ws_2" });
    expect(result).toMatchObject({
      highlights: ["Waits are shorter"],
      expectedOutcomeChanges: [],
      changedPhaseIds: [],
      changedStepIds: ["pause"],
    });
    expect(JSON.stringify(source)).toBe(before);
    expect(model.calls).toHaveLength(1);
  });

  it.each([
    ["enhance", "enhancedFromPlanId", "enhancedAt"],
    ["optimize", "optimizedFromPlanId", "optimizedAt"],
    ["refine", "refinedFromPlanId", "refinedAt"],
  ] as const)("%s saves a reply with id plan_1 under a fresh id, the model's id kept", async (mode, fromKey, atKey) => {
    const plan = replyPlan((p) => (p.id = "plan_1"));
    const { deps } = depsWith(repliesOf(mode, rewriteReply(mode, plan)));
    const result = await rewrite(mode, deps);
    expect(result.id).toBe(FRESH_ID);
    expect(result.metadata).toMatchObject({ [fromKey]: "plan_src", [atKey]: NOW, modelPlanId: "plan_1" });
  });

  it("keeps the fresh id through the param repair, whatever id the repair answers", async () => {
    const broken = replyPlan((p) => {
      p.id = "plan_1";
      (p.phases as { steps: { params: unknown }[] }[])[0].steps[0].params = {};
    });
    const { deps } = depsWith([refineReply(broken), JSON.stringify(replyPlan((p) => (p.id = "plan_9")))]);
    const result = await new PlanRefiner(deps).refine(sourcePlan(), [], "x");
    expect(result.refinedPlan.id).toBe(FRESH_ID);
    expect(result.refinedPlan.metadata?.modelPlanId).toBe("plan_1");
  });

  describe.each(["enhance", "refine", "optimize"] as const)("%s", (mode) => {
    const whole = rewriteReply(mode, replyPlan());
    it.each(cutReplies(whole, { label: "Copy the total", step: "pause", phase: "copy" }))(
      "refuses a reply cut off %s, keeping the plan",
      async (_where, cut) => {
        const { deps } = depsWith(repliesOf(mode, cut));
        const source = sourcePlan();
        const before = JSON.stringify(source);
        await expect(rewrite(mode, deps, source)).rejects.toThrow(
          `${REWRITE_MODES[mode].label} reply was cut off before its end (${cut.length} characters); nothing was loaded. Try again, or use a model with a larger output limit.`,
        );
        expect(JSON.stringify(source)).toBe(before);
      },
    );
  });

  it("keeps a rewrite holding a capture-only phase", async () => {
    const { deps } = depsWith([refineReply(replyPlan((p) => ((p.phases as { steps: unknown[] }[])[1].steps = [])))]);
    const { refinedPlan } = await new PlanRefiner(deps).refine(sourcePlan(), [], "x");
    expect(refinedPlan.phases.map((phase) => phase.steps.length)).toEqual([expect.any(Number), 0]);
  });

  it("strips engine-only params from the reply before anything else", async () => {
    const { deps } = depsWith([
      refineReply(
        replyPlan((plan) => {
          const phases = plan.phases as { steps: { params: Record<string, unknown> }[] }[];
          phases[0].steps[0].params.__dialogBound = true;
          phases[0].steps[0].params.injectedBy = "capture_enrichment";
        }),
      ),
    ]);
    const { refinedPlan } = await new PlanRefiner(deps).refine(sourcePlan(), [], "keep it");
    expect(refinedPlan.phases[0].steps[0].params).toEqual({
      url: "https://shop.test",
      injectedBy: "capture_enrichment",
    });
  });

  it("repairs unusable params once under the mode's label and keeps what the rewrite set", async () => {
    const broken = replyPlan((plan) => {
      const phases = plan.phases as { steps: { params: Record<string, unknown> }[] }[];
      phases[0].steps[1].params = {};
    });
    const fixed = replyPlan((plan) => {
      plan.metadata = { fromRepair: true };
      const phases = plan.phases as { steps: { params: Record<string, unknown> }[] }[];
      phases[0].steps[1].params = { duration: 1000, __skipVerify: true };
    });
    const { deps, labels, model } = depsWith([refineReply(broken), JSON.stringify(fixed)]);
    const { refinedPlan } = await new PlanRefiner(deps).refine(sourcePlan(), ["step:pause"], "shorter");
    expect(labels).toEqual(["mission.refine.result", "mission.refine.paramRepair"]);
    expect(model.calls[1].prompt).toContain("phase 1 step 2 wait: empty params");
    expect(refinedPlan.phases[0].steps[1].params).toEqual({ duration: 1000 });
    expect(refinedPlan.metadata).toMatchObject({ refinedFromPlanId: "plan_src", refinedAt: NOW });
    expect(refinedPlan.metadata).not.toHaveProperty("fromRepair");
    expect(refinedPlan.phases[0].executionTarget).toEqual({ kind: "environment", environmentId: "ws_2" });
  });

  it("throws and keeps the plan when the repair leaves issues, naming the first six", async () => {
    const broken = replyPlan((plan) => {
      const phases = plan.phases as { steps: unknown[] }[];
      phases[1].steps = Array.from({ length: 7 }, (_, i) => ({ id: `w${i}`, action: "wait", params: {} }));
    });
    const { deps } = depsWith([refineReply(broken), JSON.stringify(broken)]);
    const summaries = Array.from({ length: 6 }, (_, i) => `phase 2 step ${i + 1} wait: empty params`).join("; ");
    await expect(new PlanRefiner(deps).refine(sourcePlan(), [], "more waits")).rejects.toThrow(
      `Refinement produced 7 step(s) with unusable params after repair (${summaries}). The original plan was kept.`,
    );
  });

  it("asserts the repaired plan under the param-repair label", async () => {
    const broken = replyPlan((plan) => {
      (plan.phases as { steps: { params: unknown }[] }[])[0].steps[1].params = {};
    });
    const { deps } = depsWith([refineReply(broken), JSON.stringify({ phases: [] })]);
    await expect(new PlanRefiner(deps).refine(sourcePlan(), [], "x")).rejects.toThrow(
      "Refinement (param repair) returned an empty plan (0 phase(s), 0 step(s) — nothing would run).",
    );
  });

  it.each([
    ["a list", "[1, 2, 3]"],
    ["an object without phases", JSON.stringify({ refinedPlan: { goal: "x", steps: [] }, note: "n".repeat(200) })],
    ["no plan field", JSON.stringify({ highlights: ["nothing"] })],
  ])("refuses a reply with %s, quoting its first 120 characters", async (_name, reply) => {
    const { deps } = depsWith([reply]);
    await expect(new PlanRefiner(deps).refine(sourcePlan(), [], "x")).rejects.toThrow(
      `Refinement returned no plan object (${reply.slice(0, 120)}).`,
    );
  });

  it("refuses a plan with no steps as not runnable", async () => {
    const { deps } = depsWith([refineReply({ phases: [] })]);
    await expect(new PlanRefiner(deps).refine(sourcePlan(), [], "x")).rejects.toThrow(
      "Refinement returned an empty plan (0 phase(s), 0 step(s) — nothing would run).",
    );
  });

  it("passes model and parse failures through", async () => {
    const failing = depsWith([new Error("model offline")]);
    await expect(new PlanRefiner(failing.deps).refine(sourcePlan(), [], "x")).rejects.toThrow("model offline");
    const garbled = depsWith(["not json"]);
    await expect(new PlanRefiner(garbled.deps).refine(sourcePlan(), [], "x")).rejects.toThrow(
      /Could not parse JSON \(mission\.refine\.result\)/,
    );
  });
});

describe("planRefiner", () => {
  it("refuses an empty comment without calling the model", async () => {
    const { deps, model } = depsWith([]);
    await expect(new PlanRefiner(deps).refine(sourcePlan(), ["phase:open"], "  \n ")).rejects.toThrow(
      "Refinement comment is empty.",
    );
    expect(model.calls).toEqual([]);
  });

  it("sends the comment, the focus block and the plan, with the intents of goal and comment", async () => {
    const { deps, model } = depsWith([refineReply(replyPlan())]);
    const source = sourcePlan();
    await new PlanRefiner(deps).refine(source, ["step:grab", "phase:open"], "search the site first");
    const { prompt, task } = model.calls[0];
    expect(task).toBe("planning");
    expect(prompt.split("\n")[0]).toBe("You are refining selected parts of a desktop automation mission plan.");
    expect(prompt).toContain('- Keep the original user goal: "Copy the order total into the report".');
    expect(prompt).toContain(
      "User comment (what they want to change):\nsearch the site first\n\n_focus (highlighted parts of the plan):\n" +
        focusBlockJson(source, ["step:grab", "phase:open"]),
    );
    expect(prompt).toContain(`Full mission plan JSON:\n${planJsonForPrompt(source)}\n\n## [SCOUT_INTENT_ENRICHMENT]`);
    expect(prompt).toContain("**Browser search**");
    const focus = JSON.parse(focusBlockJson(source, ["step:grab", "phase:open"]));
    expect(focus).toEqual({
      focusedPhases: [{ id: "open", label: "Open the shop", stepCount: 2 }],
      focusedSteps: [{ phaseId: "copy", phaseLabel: "Copy the total", step: source.phases[1].steps[0] }],
    });
  });

  it("optimizes with an audit, the hint only when given, and ORAE lists falling back to the audit", async () => {
    const audit = { observe: ["goal ok"], reflect: ["wait is long"], act: ["shorten"], evaluate: "not a list" };
    const { deps, model, labels } = depsWith([
      JSON.stringify(audit),
      JSON.stringify({ refinedPlan: replyPlan(), oraeSummary: { act: ["shortened the wait"] }, highlights: "x" }),
    ]);
    const result = await new PlanRefiner(deps).optimize(sourcePlan(), ["step:pause"], "  ");
    expect(labels).toEqual(["mission.optimize.audit", "mission.optimize.result"]);
    expect(model.calls[0].prompt).not.toContain("Optional user hint:");
    expect(model.calls[0].prompt).toContain(
      "- Act: propose specific changes ONLY to the highlighted parts (other parts may only change if required to keep the plan coherent).",
    );
    expect(model.calls[1].prompt.split("\n")[0]).toBe(
      "Apply the ORAE audit to optimize the focused subset of this plan.",
    );
    expect(model.calls[1].prompt).toContain("- Make every action runnable.\n");
    expect(result.oraeSummary).toEqual({
      observe: ["goal ok"],
      reflect: ["wait is long"],
      act: ["shortened the wait"],
      evaluate: [],
    });
    expect(result.highlights).toEqual([]);

    const hinted = depsWith([JSON.stringify(audit), JSON.stringify({ refinedPlan: replyPlan() })]);
    await new PlanRefiner(hinted.deps).optimize(sourcePlan(), [], "be faster");
    expect(hinted.model.calls[0].prompt).toContain("Optional user hint:\nbe faster\n");
  });

  it("refuses an optimization without a plan under its own label", async () => {
    const { deps } = depsWith(["{}", "[]"]);
    await expect(new PlanRefiner(deps).optimize(sourcePlan(), [])).rejects.toThrow(
      "Optimization returned no plan object ([]).",
    );
  });

  it.each([
    ['"Add a wait_for after go."', "Add a wait_for after go."],
    ["  `Shorten pause to 1000 ms.`\n", "Shorten pause to 1000 ms."],
    ["'Keep it.'", "Keep it."],
  ])("suggests a comment from %j", async (answer, expected) => {
    const { deps, model } = depsWith([answer]);
    expect(await new PlanRefiner(deps).autoSuggestComment(sourcePlan(), ["step:go"])).toBe(expected);
    expect(model.calls[0].task).toBe("planning");
    expect(model.calls[0].prompt).toContain(
      "- Output ONLY the instruction sentence(s). No JSON, no preamble, no quotes.",
    );
  });
});

describe("planEnhancer", () => {
  it("audits, then applies the audit, and answers the lists", async () => {
    const audit = { observe: ["o1"], reflect: ["r1"], act: ["a1"], evaluate: ["e1"] };
    const { deps, model, labels } = depsWith([
      "```json\n" + JSON.stringify(audit) + "\n```",
      JSON.stringify({
        enhancedPlan: replyPlan(),
        highlights: ["Added wait reasons"],
        expectedOutcomeChanges: ["Fewer flaky clicks"],
        oraeSummary: { observe: ["seen"] },
      }),
    ]);
    const result = await new PlanEnhancer(deps).enhance(sourcePlan());
    expect(labels).toEqual(["mission.enhance.audit", "mission.enhance.result"]);
    expect(model.calls.map((call) => call.task)).toEqual(["planning", "planning"]);
    expect(model.calls[0].prompt.split("\n")[0]).toBe("You are improving a desktop automation mission plan.");
    expect(model.calls[1].prompt).toContain(`ORAE audit JSON:\n${JSON.stringify(audit, null, 2)}`);
    expect(model.calls[1].prompt).toContain("- Add wait reasons and outputCapture where they improve reliability.");
    expect(result).toMatchObject({
      highlights: ["Added wait reasons"],
      expectedOutcomeChanges: ["Fewer flaky clicks"],
      oraeSummary: { observe: ["seen"], reflect: ["r1"], act: ["a1"], evaluate: ["e1"] },
    });
    expect(result.enhancedPlan.metadata).toMatchObject({ enhancedFromPlanId: "plan_src" });
  });

  it("refuses a result without a plan under its own label", async () => {
    const { deps } = depsWith(["{}", '{"enhancedPlan": "none"}']);
    await expect(new PlanEnhancer(deps).enhance(sourcePlan())).rejects.toThrow(
      'Enhancement returned no plan object ({"enhancedPlan": "none"}).',
    );
  });
});
