import { describe, expect, it } from "vitest";
import { ACTION_PARAM_CONTRACT } from "./actionParamContract";
import { stripEngineOnlyParams } from "./engineOnlyParams";
import { normalizeMissionPlanShape } from "./normalizePlan";
import { validatePlanParams } from "./paramValidation";
import { planJsonForPrompt } from "./planGate";
import { repairPlanParamsWithLlm, type PlanRepairModel } from "./planRepair";

class ScriptedModel implements PlanRepairModel {
  calls: { prompt: string; task: string; options?: unknown }[] = [];
  constructor(private readonly replies: string[]) {}
  async generateContent(prompt: string, task: "planning", options?: unknown): Promise<string> {
    this.calls.push({ prompt, task, options });
    const reply = this.replies.shift();
    if (reply === undefined) throw new Error("no scripted reply left");
    return reply;
  }
}

const strictJson = (text: string, label?: string) => {
  try {
    return { value: JSON.parse(text) as unknown, cutOff: false };
  } catch {
    throw new Error(`Could not parse JSON (${label}). Preview: ${text.slice(0, 20)}`);
  }
};

function brokenPlan() {
  return normalizeMissionPlanShape({
    id: "plan_7",
    chatId: "chat_7",
    goal: "Read the order total",
    defaultExecutionTarget: { kind: "environment", environmentId: "ws_1" },
    phases: [
      {
        id: "open",
        executionTarget: { kind: "environment", environmentId: "ws_2" },
        steps: [
          { id: "go", action: "navigate", params: {} },
          {
            id: "pause",
            action: "wait",
            params: { duration: "1000" },
            executionTarget: { kind: "environment", environmentId: "ws_3" },
          },
        ],
      },
    ],
  });
}

describe("repairPlanParamsWithLlm", () => {
  it("sends the prompt line by line with one planning call and no schema", async () => {
    const plan = brokenPlan();
    const issues = validatePlanParams(plan);
    const model = new ScriptedModel([JSON.stringify(plan)]);
    await repairPlanParamsWithLlm(plan, issues, "mission.repair", { model, parseJson: strictJson });
    expect(model.calls).toHaveLength(1);
    expect(model.calls[0].task).toBe("planning");
    expect(model.calls[0].options).toBeUndefined();
    expect(model.calls[0].prompt).toBe(
      [
        "A desktop-automation mission plan has 2 step(s) with unusable action params, which cannot run.",
        "Repair the plan below. Keep the phase/step structure and every id EXACTLY as-is; change ONLY the params objects that need fixing so every step is runnable.",
        "",
        ACTION_PARAM_CONTRACT,
        "",
        "PARAM_ISSUES:",
        "phase 1 step 1 navigate: empty params",
        "phase 1 step 2 wait: wait requires params.duration",
        "",
        "PLAN_JSON:",
        planJsonForPrompt(plan),
        "",
        "Return ONLY the corrected mission plan JSON. No markdown, no commentary.",
      ].join("\n"),
    );
  });

  it("normalises the reply, carries ids and targets over and strips engine-only params", async () => {
    const plan = brokenPlan();
    const reply = {
      goal: "Read the order total",
      phases: [
        {
          id: "open",
          steps: [
            {
              id: "go",
              action: "Navigate",
              params: { url: "https://shop.test/orders", __dialogBound: true, injectedBy: "capture_enrichment" },
            },
            { id: "pause", action: "wait", params: { duration: 1000, __anything: 1, credentialTakeover: false } },
            { action: "click", params: { target: "Copy total", elementAnchor: { name: "Copy" } } },
          ],
        },
      ],
    };
    const labels: (string | undefined)[] = [];
    const model = new ScriptedModel(["```json\n" + JSON.stringify(reply) + "\n```"]);
    const repaired = await repairPlanParamsWithLlm(plan, validatePlanParams(plan), "mission.repair", {
      model,
      parseJson: (text, label) => {
        labels.push(label);
        return strictJson(text.replace(/```(json)?/g, ""), label);
      },
    });
    expect(labels).toEqual(["mission.repair"]);
    expect(repaired).not.toBe(plan);
    expect(repaired).toMatchObject({
      id: "plan_7",
      chatId: "chat_7",
      defaultExecutionTarget: { kind: "environment", environmentId: "ws_1" },
    });
    const [phase] = repaired.phases;
    expect(phase.executionTarget).toEqual({ kind: "environment", environmentId: "ws_2" });
    expect(phase.steps.map((s) => s.id)).toEqual(["go", "pause", "repair_step_0_2"]);
    expect(phase.steps[0]).toMatchObject({
      action: "navigate",
      params: { url: "https://shop.test/orders", injectedBy: "capture_enrichment" },
    });
    expect(phase.steps[0].params).not.toHaveProperty("__dialogBound");
    expect(phase.steps[1].params).toEqual({ duration: 1000, credentialTakeover: false });
    expect(phase.steps[1].executionTarget).toEqual({ kind: "environment", environmentId: "ws_3" });
    expect(phase.steps[2].params.elementAnchor).toEqual({ name: "Copy" });
    expect(validatePlanParams(repaired)).toEqual([]);
  });

  it.each([
    ["not json at all", /Could not parse JSON \(mission\.repair\)/],
    ["[1,2]", /Plan repair \(mission\.repair\) returned a list, not a mission plan\./],
    ["42", /Plan repair \(mission\.repair\) returned no object, not a mission plan\./],
  ])("rejects the reply %j", async (reply, message) => {
    const plan = brokenPlan();
    const before = JSON.stringify(plan);
    const model = new ScriptedModel([reply]);
    await expect(repairPlanParamsWithLlm(plan, [], "mission.repair", { model, parseJson: strictJson })).rejects.toThrow(
      message,
    );
    expect(JSON.stringify(plan)).toBe(before);
  });

  it("passes a model failure through unchanged", async () => {
    const model = new ScriptedModel([]);
    await expect(
      repairPlanParamsWithLlm(brokenPlan(), [], "mission.repair", { model, parseJson: strictJson }),
    ).rejects.toThrow("no scripted reply left");
  });
});

describe("stripEngineOnlyParams", () => {
  it("removes every __ key from step params, keeps the rest and tolerates any shape", () => {
    const plan = {
      phases: [
        {
          steps: [
            { params: { __dialogBound: true, ____x: 1, _single: 2, target: "OK", credentialTakeover: true } },
            null,
            { params: [] },
          ],
        },
        { steps: "none" },
        7,
      ],
    };
    expect(stripEngineOnlyParams(plan)).toBe(2);
    expect(plan.phases[0]).toEqual({
      steps: [{ params: { _single: 2, target: "OK", credentialTakeover: true } }, null, { params: [] }],
    });
    expect(stripEngineOnlyParams("not a plan")).toBe(0);
  });
});

describe("ACTION_PARAM_CONTRACT", () => {
  it("holds its five sections in order and the rules the runtime relies on", () => {
    const headings = ACTION_PARAM_CONTRACT.split("\n").filter((line) => line.startsWith("## "));
    expect(headings).toEqual([
      "## Required action parameter contract",
      "## Reading page content (there is NO page_text / scrape / read action)",
      "## Naming click/type targets (strongly preferred over coordinates)",
      "## Producing deliverables (save_artifact)",
      "## Workspace files and context (Private Workspace missions only)",
    ]);
    for (const phrase of [
      "explicit coordinates are treated as a deliberate offset click and SUPPRESS the target lookup entirely",
      '"kind":"window_title_contains"',
      '"timeoutMs":10000',
      "(Private Workspace only)",
      "native_123",
      "context/<run>/",
      "{{workspace.key}}",
      'Never put {{placeholders}} in the "command", "code" or "script" of a shell, exec or code step',
    ]) {
      expect(ACTION_PARAM_CONTRACT).toContain(phrase);
    }
  });
});
