import { describe, expect, it } from "vitest";
import { effectiveExecutionTarget, normalizeExecutionTarget } from "./executionTarget";
import { normalizeMissionPlanShape } from "./normalizePlan";
import type { MissionStep } from "./planTypes";

const fixedClock = () => 1700000000000;

function normalizeOneStep(step: Record<string, unknown>): MissionStep {
  const plan = normalizeMissionPlanShape({ phases: [{ steps: [step] }] }, { now: fixedClock });
  return plan.phases[0].steps[0];
}

describe("normalizeMissionPlanShape defaults", () => {
  it("fills plan, phase and step defaults from nothing", () => {
    const plan = normalizeMissionPlanShape(
      {
        phases: [
          { steps: [{ params: "x" }], failurePolicy: "explode", outputCapture: { method: "page_text" } },
          "junk",
        ],
      },
      { now: fixedClock },
    );
    expect(plan).toMatchObject({ id: "plan_1700000000000", chatId: "mission-compile", goal: "" });
    expect(plan.phases[0]).toMatchObject({
      id: "plan_phase_0",
      label: "Phase 1",
      failurePolicy: "retry",
      targetApplication: { type: "any_matching", value: "Tracked window" },
      outputCapture: { method: "page_text", storageKey: "phase_0_capture" },
    });
    expect(plan.phases[0].steps[0]).toMatchObject({ id: "plan_step_0_0", action: "", params: {} });
    expect(plan.phases[1]).toMatchObject({ id: "plan_phase_1", label: "Phase 2", steps: [] });
    expect(normalizeMissionPlanShape({ phases: {} }, { fallbackId: "p9", fallbackChatId: "chat" })).toMatchObject({
      id: "p9",
      chatId: "chat",
      phases: [],
    });
  });

  it("makes phase ids unique among phases and step ids unique across the whole plan", () => {
    const plan = normalizeMissionPlanShape(
      {
        id: "p",
        phases: [
          { id: "collect", steps: [{ id: "open" }, { id: "open" }] },
          { id: "collect", steps: [{ id: "open" }, {}] },
          { id: "collect", steps: [{ id: "collect" }] },
          { id: 7, steps: [{ id: 7 }, { id: "  " }] },
        ],
      },
      { idPrefix: "repair" },
    );
    expect(plan.phases.map((p) => p.id)).toEqual(["collect", "collect_2", "collect_3", "7"]);
    expect(plan.phases.flatMap((p) => p.steps.map((s) => s.id))).toEqual([
      "open",
      "open_2",
      "open_3",
      "repair_step_1_1",
      // Phase and step ids are separate sets.
      "collect",
      "7",
      "repair_step_3_1",
    ]);
  });

  it("lower-cases and trims actions and marks wait_for postconditions as high stability", () => {
    expect(normalizeOneStep({ action: "  Click " }).action).toBe("click");
    expect(normalizeOneStep({ action: 7 }).action).toBe("7");
    expect(
      normalizeOneStep({ action: "wait_for", params: { postcondition: { kind: "url_contains" } } }).params,
    ).toEqual({
      postcondition: { kind: "url_contains", stability: "high" },
    });
    expect(
      normalizeOneStep({ action: "wait_for", params: { postcondition: { kind: "url_contains", stability: "low" } } })
        .params,
    ).toEqual({ postcondition: { kind: "url_contains", stability: "low" } });
  });
});

describe("capture-method rewrite", () => {
  it.each<[Record<string, unknown>, Record<string, unknown>, Record<string, unknown>]>([
    [
      { id: "s1", action: "Scrape_Page", params: { key: "prices", format: "table" } },
      { duration: 300, reason: "settle, then capture (scrape_page is a capture method, not an action)" },
      { method: "page_text", format: "table", storageKey: "prices" },
    ],
    [
      { id: "s1", action: "read_clipboard", params: { storageKey: " ", outputKey: " copied ", windowId: "native_4" } },
      {
        duration: 300,
        reason: "settle, then capture (read_clipboard is a capture method, not an action)",
        windowId: "native_4",
      },
      { method: "clipboard", format: "text", storageKey: "copied" },
    ],
    [
      {
        id: "s1",
        action: "copy_selection",
        params: { saveAs: "sel", format: "screenshot", validationPrompt: "the quote" },
      },
      { duration: 300, reason: "settle, then capture (copy_selection is a capture method, not an action)" },
      { method: "selection_copy", format: "text", storageKey: "sel", validationPrompt: "the quote" },
    ],
    [
      { id: "results", action: "read_screen", params: { format: "json", windowId: "  " } },
      { duration: 300, reason: "settle, then capture (read_screen is a capture method, not an action)" },
      { method: "screen_read", format: "json", storageKey: "results" },
    ],
    [
      { id: "s1", action: "structured_extract", params: { storageKey: "rows" } },
      { duration: 300, reason: "settle, then capture (structured_extract is a capture method, not an action)" },
      { method: "structured_extract", format: "text", storageKey: "rows" },
    ],
  ])("%j", (input, params, capture) => {
    const step = normalizeOneStep(input);
    expect(step.action).toBe("wait");
    expect(step.params).toEqual(params);
    expect(step.outputCapture).toEqual(capture);
  });

  it("keeps a capture the step already had", () => {
    const existing = { method: "page_text", format: "json", storageKey: "mine" };
    const step = normalizeOneStep({ action: "get_text", params: { key: "other" }, outputCapture: existing });
    expect(step.action).toBe("wait");
    expect(step.outputCapture).toEqual(existing);
  });
});

describe("forEach", () => {
  it.each<[unknown, unknown]>([
    [
      { itemsFrom: " links ", max: 80 },
      { itemsFrom: "links", as: "item", mode: "lines", max: 50 },
    ],
    [
      { itemsFrom: "rows", as: " row ", mode: "json", max: 0.5 },
      { itemsFrom: "rows", as: "row", mode: "json", max: 1 },
    ],
    [
      { itemsFrom: "rows", mode: "JSON", max: -4 },
      { itemsFrom: "rows", as: "item", mode: "lines", max: 1 },
    ],
    [
      { itemsFrom: "rows", max: 7.9 },
      { itemsFrom: "rows", as: "item", mode: "lines", max: 7 },
    ],
    [
      { itemsFrom: "rows", max: "5" },
      { itemsFrom: "rows", as: "item", mode: "lines" },
    ],
    [
      { itemsFrom: "rows", max: Number.POSITIVE_INFINITY },
      { itemsFrom: "rows", as: "item", mode: "lines" },
    ],
    [{ as: "item" }, undefined],
    [{ itemsFrom: "   " }, undefined],
    ["links", undefined],
  ])("%j → %j", (forEach, expected) => {
    const plan = normalizeMissionPlanShape({ phases: [{ forEach }] }, { now: fixedClock });
    expect(plan.phases[0].forEach).toEqual(expected);
    expect("forEach" in plan.phases[0]).toBe(expected !== undefined);
  });
});

describe("execution targets", () => {
  it.each<[unknown, unknown]>([
    [{ kind: " HOST " }, { kind: "host" }],
    [
      { kind: "Workspace", environmentId: " env_1 " },
      { kind: "environment", environmentId: "env_1" },
    ],
    [
      { kind: "private_workspace", environmentId: 5 },
      { kind: "environment", environmentId: "" },
    ],
    [{ kind: "environment" }, { kind: "environment", environmentId: "" }],
    [{ kind: "cloud" }, undefined],
    [{ environmentId: "env_1" }, undefined],
    ["host", undefined],
  ])("%j → %j", (raw, expected) => {
    expect(normalizeExecutionTarget(raw)).toEqual(expected);
    const plan = normalizeMissionPlanShape(
      { defaultExecutionTarget: raw, phases: [{ executionTarget: raw, steps: [{ executionTarget: raw }] }] },
      { now: fixedClock },
    );
    for (const holder of [plan.phases[0], plan.phases[0].steps[0]]) {
      expect(holder.executionTarget).toEqual(expected);
      expect("executionTarget" in holder).toBe(expected !== undefined);
    }
    expect(plan.defaultExecutionTarget).toEqual(expected);
  });

  it("inherits step, then phase, then plan default, then host", () => {
    const env = (id: string) => ({ kind: "environment" as const, environmentId: id });
    const step = { executionTarget: env("step") };
    const phase = { executionTarget: env("phase") };
    const plan = { defaultExecutionTarget: env("plan") };
    expect(effectiveExecutionTarget(plan, phase, step)).toEqual(env("step"));
    expect(effectiveExecutionTarget(plan, phase, {})).toEqual(env("phase"));
    expect(effectiveExecutionTarget(plan, {}, {})).toEqual(env("plan"));
    expect(effectiveExecutionTarget({}, {}, {})).toEqual({ kind: "host" });
  });
});
