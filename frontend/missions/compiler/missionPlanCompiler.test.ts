import { describe, expect, it } from "vitest";
import { readLlmJson } from "../../models/parseLlmJson";
import { contextSources, scriptedModel, type ScriptedReply } from "../../testing/scriptedPlanner";
import type { ExecutionTarget } from "../../plan/planTypes";
import {
  type CompileProgressEvent,
  MissionPlanCompiler,
  cutText,
  intentBullets,
  usesPromptOnlyJson,
} from "./missionPlanCompiler";
import { PlanContextCollector } from "./planContextCollector";
import { cutReplies } from "../../testing/cutReplies";

const runnablePlan = (overrides: Record<string, unknown> = {}) =>
  JSON.stringify({
    id: "plan_1",
    goal: "Open the report",
    phases: [
      {
        id: "p1",
        label: "Open",
        targetApplication: { type: "window_title", value: "Browser" },
        failurePolicy: "abort",
        steps: [{ id: "s1", action: "navigate", params: { url: "https://reports.example.test/q3" } }],
      },
    ],
    ...overrides,
  });

const twoPhasePlan = JSON.stringify({
  id: "plan_1",
  goal: "Copy the editor's text into a mail",
  phases: [
    {
      id: "p_editor",
      label: "Copy from the editor",
      targetApplication: { type: "window_title", value: "Editor" },
      failurePolicy: "abort",
      steps: [
        { id: "s_focus", action: "focus", params: { windowId: "native_1" } },
        { id: "s_copy", action: "keys", params: { keys: ["ctrl", "c"] } },
      ],
    },
    {
      id: "p_mail",
      label: "Paste into the mail",
      targetApplication: { type: "window_title", value: "Mail" },
      failurePolicy: "abort",
      steps: [{ id: "s_paste", action: "keys", params: { keys: ["ctrl", "v"] } }],
    },
  ],
});
const twoPhaseCuts = cutReplies(twoPhasePlan, { label: "Paste into the mail", step: "s_copy", phase: "p_mail" });
const cutOff = (who: string, reply: string) =>
  `${who} reply was cut off before its end (${reply.length} characters); nothing was loaded. Try again, or use a model with a larger output limit.`;

const emptyWaitPlan = JSON.stringify({
  id: "plan_1",
  goal: "g",
  phases: [
    {
      id: "p1",
      label: "Wait",
      targetApplication: { type: "any_matching", value: "*" },
      failurePolicy: "abort",
      steps: [{ id: "s1", action: "wait", params: {} }],
    },
  ],
});

function setup(
  replies: { reasoning?: ScriptedReply[]; planning?: ScriptedReply[] },
  models: { planning?: string } = {},
) {
  const model = scriptedModel(replies, models);
  const warnings: string[] = [];
  let clock = 1_700_000_000_000;
  let seed = 0.1;
  const compiler = new MissionPlanCompiler({
    model,
    parseJson: readLlmJson,
    context: new PlanContextCollector(contextSources()),
    hasLiveMirror: () => false,
    now: () => (clock += 1),
    random: () => (seed += 0.17) % 1,
    warn: (message) => warnings.push(message),
  });
  const events: CompileProgressEvent[] = [];
  const compile = (goal = "Open the report", target?: ExecutionTarget) =>
    compiler.compile(goal, (event) => events.push(event), target ? { executionTarget: target } : {});
  return { model, compile, events, warnings };
}

describe("progress texts", () => {
  it.each([
    ["open the report; then copy the totals", ["Intent 1: open the report", "Intent 2: copy the totals"]],
    [
      "log in\nTHEN export\nthen mail;archive;delete",
      ["Intent 1: log in", "Intent 2: export", "Intent 3: mail", "Intent 4: archive"],
    ],
    ["  just one thing  ", ["Intent 1: just one thing"]],
    ["authenticate", ["Intent 1: authenticate"]],
    [`${"a".repeat(130)}; b`, [`Intent 1: ${"a".repeat(119)}…`, "Intent 2: b"]],
  ])("%j gives its intent lines", (goal, lines) => {
    expect(intentBullets(goal)).toEqual(lines);
  });

  it("cuts to n characters with an ellipsis only when the trimmed text is longer", () => {
    expect(cutText("  abc  ", 3)).toBe("abc");
    expect(cutText("abcd", 3)).toBe("ab…");
  });

  it("runs the whole sequence of headlines for a clean compile", async () => {
    const { compile, events } = setup({ planning: [runnablePlan()] });
    await compile();
    expect(events.map((e) => `${e.phase}: ${e.headline}`)).toEqual([
      "research: Researching your goal with web search…",
      "research: Research complete — building planner context…",
      "inject: Injecting desktop state & brain context…",
      "inject: Reading desktop & window list…",
      "inject: Desktop control state ready",
      "inject: Merging procedural memory hints…",
      "inject: Procedural memory",
      "inject: Attaching stored data (Data Vault)…",
      "inject: Stored data",
      "inject: Attaching external AI tool registry…",
      "inject: AI tool registry",
      "inject: Session memory placeholder (H-MEM)…",
      "inject: Brain context ready for planner",
      "plan: Generating structured mission plan (JSON)…",
      "plan: Parsing & validating mission plan…",
      "plan: Capture enrichment: 1 gather(s) injected…",
    ]);
    expect(events[0].bullets).toEqual([
      "Goal: Open the report",
      "Reasoning model: compat/reasoning",
      "Querying for steps, apps, and data the workflow will need…",
      "Intent 1: Open the report",
    ]);
    expect(events[1]).toMatchObject({
      bullets: ["Gathered 17 characters of research notes"],
      excerpt: "- open the report",
    });
    expect(events[4].bullets).toEqual(["0 tracked session(s), 0 OS window(s) visible to planner"]);
    expect(events[13].bullets).toEqual([
      "Planning model: compat/planning",
      "Enforcing schema: phases, window targets, steps, failure policies…",
    ]);
    expect(events[14].bullets).toEqual([`Received ${runnablePlan().length.toLocaleString()} characters from planner`]);
  });
});

describe("the model calls", () => {
  it("asks the reasoning model with web search, then the planner with the research in its prompt", async () => {
    const { compile, model } = setup({ planning: [runnablePlan()] });
    await compile();
    expect(model.calls.map((c) => c.task)).toEqual(["reasoning", "planning"]);
    expect(model.calls[0].options).toEqual({ useSearch: true });
    expect(model.calls[0].prompt).toContain("\n\nGoal: Open the report\n\nIn at most 220 words, give:");
    expect(model.calls[1].prompt).toMatch(
      /^Based on the following research, create a multi-window mission plan for the goal: "Open the report"\n\nResearch:\n- open the report\n/,
    );
    expect(model.calls[1].prompt).toContain("## Desktop Control State");
    expect(model.calls[1].prompt).toContain("## Semantic session memory (PRD)");
  });

  it.each([
    ["gemini-3.1-pro-preview", true],
    ["compat/x", false],
    ["gemini-3.1-flash", false],
  ])("planning model %s: prompt-only JSON %s", async (planning, promptOnly) => {
    expect(usesPromptOnlyJson(planning)).toBe(promptOnly);
    const { compile, model, events } = setup({ planning: [runnablePlan()] }, { planning });
    await compile();
    const call = model.calls[1];
    if (promptOnly) {
      expect(call.options?.schema).toBeUndefined();
      expect(call.prompt).toContain(
        "\n\nReturn ONLY valid JSON for this mission plan shape. Do not include markdown or commentary.\nSchema guidance:\n{\n",
      );
      expect(events.find((e) => e.headline.startsWith("Generating"))?.bullets?.[1]).toBe(
        "Using prompt-only JSON mode for Gemini 3.1 Pro to avoid responseSchema param drift…",
      );
    } else {
      expect(call.options?.schema).toMatchObject({ type: "OBJECT", required: ["id", "goal", "phases"] });
      expect(call.prompt).not.toContain("Schema guidance:");
    }
  });

  it("goes on without research when the research call fails, with two calls in all", async () => {
    const { compile, model, events, warnings } = setup({ reasoning: [new Error("boom")], planning: [runnablePlan()] });
    const plan = await compile();
    expect(plan.phases).toHaveLength(1);
    expect(model.calls).toHaveLength(2);
    expect(warnings).toEqual(["Search failed or not supported by selected model. Proceeding without search."]);
    expect(events[1]).toEqual({
      phase: "research",
      headline: "Research call failed — continuing with goal + desktop only…",
      bullets: ["Error: boom", "Planner will still run using your goal and live desktop context."],
    });
    expect(events[2].headline).toBe("Research empty — planning from goal & desktop…");
    expect(model.calls[1].prompt).toContain("Research:\n\n");
  });

  it("cuts long research at 3500 characters and marks it", async () => {
    const { compile, model } = setup({ reasoning: ["r".repeat(4000)], planning: [runnablePlan()] });
    await compile();
    expect(model.calls[1].prompt).toContain(`Research:\n${"r".repeat(3500)}\n…(research truncated)\n`);
  });
});

describe("the reply", () => {
  it("gives every compiled plan a fresh id and keeps the model's id in metadata", async () => {
    const { compile } = setup({ planning: [runnablePlan()] });
    const first = await compile();
    const second = await compile();
    expect(first.id).toMatch(/^plan_\d+_[0-9a-z]{6}$/);
    expect(second.id).not.toBe(first.id);
    expect(first.metadata?.modelPlanId).toBe("plan_1");
  });

  it.each([
    [
      '"I could not build a plan for that goal."',
      'Mission planner returned no plan object ("I could not build a plan for that goal.").',
    ],
    ["[1, 2]", "Mission planner returned no plan object ([1, 2])."],
    ['{"id": "x", "steps": []}', 'Mission planner returned no plan object ({"id": "x", "steps": []}).'],
    [
      '{"id": "x", "phases": []}',
      "Mission planner returned an empty plan (0 phase(s), 0 step(s) — nothing would run).",
    ],
  ])("refuses %s", async (reply, message) => {
    const { compile } = setup({ planning: [reply] });
    await expect(compile()).rejects.toThrow(message);
  });

  it.each(twoPhaseCuts)("refuses a reply cut off %s", async (_where, reply) => {
    const { compile } = setup({ planning: [reply] });
    await expect(compile()).rejects.toThrow(cutOff("Mission planner", reply));
  });

  it("accepts a capture-only phase: its capture runs when the phase ends", async () => {
    const reply = JSON.parse(twoPhasePlan) as { phases: { steps: unknown[]; outputCapture?: unknown }[] };
    reply.phases[1].steps = [];
    reply.phases[1].outputCapture = { method: "clipboard", format: "text", storageKey: "pasted" };
    const { compile } = setup({ planning: [JSON.stringify(reply)] });
    const plan = await compile();
    expect(plan.phases.map((phase) => [phase.id, phase.steps.length, phase.outputCapture?.storageKey])).toEqual([
      ["p_editor", 2, undefined],
      ["p_mail", 0, "pasted"],
    ]);
  });

  it("refuses a reply cut off just inside a phase's step list, though the mended plan would pass the gate", async () => {
    const compact = JSON.stringify(JSON.parse(twoPhasePlan));
    const reply = compact.slice(0, compact.indexOf('"steps":[', compact.indexOf('"id":"p_mail"')) + '"steps":['.length);
    const { compile } = setup({ planning: [reply] });
    await expect(compile()).rejects.toThrow(cutOff("Mission planner", reply));
  });

  it("cuts the refused reply to its first 120 characters", async () => {
    const prose = `"${"x".repeat(200)}"`;
    const { compile } = setup({ planning: [prose] });
    await expect(compile()).rejects.toThrow(`Mission planner returned no plan object (${prose.slice(0, 120)}).`);
  });

  it("strips engine-only params from the model's plan", async () => {
    const reply = runnablePlan();
    const withMarker = reply.replace('"url":', '"__dialogBound":true,"url":');
    const { compile } = setup({ planning: [withMarker] });
    const plan = await compile();
    expect(plan.phases[0].steps[0].params).not.toHaveProperty("__dialogBound");
  });

  it("puts a workspace compile on the workspace whatever default the model wrote", async () => {
    const { compile, model } = setup({ planning: [runnablePlan({ defaultExecutionTarget: { kind: "host" } })] });
    const plan = await compile("Open the report", { kind: "environment", environmentId: "env_1" });
    expect(plan.defaultExecutionTarget).toEqual({ kind: "environment", environmentId: "env_1" });
    expect(model.calls[1].prompt).toContain("## Private Workspace State");
    expect(model.calls[1].prompt).not.toContain("## Desktop Control State");
  });
});

describe("the repair call", () => {
  it("repairs unusable params once with the full prompt and the issues", async () => {
    const repairReply = runnablePlan({ id: "plan_2" }).replace('"url":', '"__dialogBound":true,"url":');
    const { compile, model, events } = setup({ planning: [emptyWaitPlan, repairReply] });
    const plan = await compile();
    expect(plan.phases[0].steps[0].params).not.toHaveProperty("__dialogBound");
    expect(model.calls.map((c) => c.task)).toEqual(["reasoning", "planning", "planning"]);
    const repair = model.calls[2].prompt;
    expect(repair.startsWith(model.calls[1].prompt)).toBe(true);
    expect(repair).toContain("\n\nThe previous plan had 1 executable steps with unusable params, which cannot run.\n");
    expect(repair).toContain("\n\nPARAM_ISSUES:\nphase 1 step 1 wait: empty params\n\nBROKEN_PLAN_JSON:\n{");
    expect(events.find((e) => e.headline.startsWith("Planner returned invalid"))?.bullets).toEqual([
      "1 executable step(s) had unusable params.",
      "phase 1 step 1 wait: empty params",
      "Asking the planner to repopulate step parameters while preserving the phase structure.",
    ]);
    // The repaired plan keeps the compile's own id.
    expect(plan.id).toMatch(/^plan_\d+_/);
    expect(plan.metadata?.modelPlanId).toBe("plan_1");
  });

  it("rejects a plan whose params are still unusable after the one repair", async () => {
    const { compile, model } = setup({ planning: [emptyWaitPlan, emptyWaitPlan] });
    await expect(compile()).rejects.toThrow(
      "Mission planner returned 1 executable step(s) with invalid params after repair (phase 1 step 1 wait: empty params). Try again or switch the Planning model; the plan was rejected so it does not run invalid actions.",
    );
    expect(model.calls).toHaveLength(3);
  });

  it.each(twoPhaseCuts)("refuses a repair reply cut off %s", async (_where, reply) => {
    const { compile } = setup({ planning: [emptyWaitPlan, reply] });
    await expect(compile()).rejects.toThrow(cutOff("Mission planner (repair pass)", reply));
  });

  it("gates the repair reply under its own name", async () => {
    const { compile } = setup({ planning: [emptyWaitPlan, '"sorry"'] });
    await expect(compile()).rejects.toThrow('Mission planner (repair pass) returned no plan object ("sorry").');
  });
});
