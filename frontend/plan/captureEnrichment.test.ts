import { describe, expect, it } from "vitest";
import { enrichPlanCaptures } from "./captureEnrichment";
import { normalizeMissionPlanShape } from "./normalizePlan";
import type { MultiWindowMissionPlan } from "./planTypes";

function planOf(phases: unknown[]): MultiWindowMissionPlan {
  return normalizeMissionPlanShape({ id: "p", phases }, { now: () => 1 });
}

const nav = (id: string, url = "https://x.test") => ({ id, action: "navigate", params: { url } });

describe("enrichPlanCaptures: vision captures without a mirror", () => {
  it.each<[string, boolean, unknown, string, string, boolean]>([
    // method, mirror, a step action, expected method, expected format, noted
    ["screen_read", false, "type", "page_text", "text", true],
    ["structured_extract", false, "keys", "page_text", "json", true],
    ["screen_read", true, "navigate", "screen_read", "screenshot", false],
    ["screen_read", false, "click", "screen_read", "screenshot", false],
  ])("%s with mirror %s after %s → %s/%s", (method, hasLiveMirror, action, expectedMethod, expectedFormat, noted) => {
    const format = method === "structured_extract" ? "json" : "screenshot";
    const plan = planOf([
      {
        label: "Read Results",
        outputCapture: { method, format, storageKey: "results" },
        steps: [{ id: "s", action, params: { text: "a", keys: "a", url: "u", target: "t" } }],
      },
    ]);
    const { injected } = enrichPlanCaptures(plan, { hasLiveMirror });
    expect(plan.phases[0].outputCapture).toMatchObject({
      method: expectedMethod,
      format: expectedFormat,
      storageKey: "results",
    });
    expect(injected.includes("phase 1 (Read Results): vision capture → page_text (no mirror attached)")).toBe(noted);
  });
});

describe("enrichPlanCaptures: phase captures", () => {
  it("adds a page_text capture to phases that navigate or scroll, with a unique key from the label", () => {
    const plan = planOf([
      { label: "Open the Orders page!", steps: [nav("a")], outputCapture: undefined },
      { label: "Open the orders page", steps: [{ id: "b", action: "scroll", params: { direction: "down" } }] },
      { label: "***", steps: [{ id: "c", action: "scroll", params: { direction: "down" } }] },
      { label: "x".repeat(39) + " tail", steps: [nav("d")] },
      { label: "Type only", steps: [{ id: "e", action: "type", params: { text: "hi" } }] },
    ]);
    const { injected } = enrichPlanCaptures(plan, { hasLiveMirror: false });
    expect(plan.phases.map((p) => p.outputCapture?.storageKey)).toEqual([
      "open_the_orders_page",
      "open_the_orders_page_2",
      "phase_2_page",
      "x".repeat(39),
      undefined,
    ]);
    expect(plan.phases[0].outputCapture).toEqual({
      method: "page_text",
      format: "text",
      storageKey: "open_the_orders_page",
      injectedBy: "capture_enrichment",
    });
    expect(injected).toEqual([
      'phase 1 (Open the Orders page!): added page_text capture "open_the_orders_page"',
      'phase 2 (Open the orders page): added page_text capture "open_the_orders_page_2"',
      'phase 3 (***): added page_text capture "phase_2_page"',
      `phase 4 (${"x".repeat(39)} tail): added page_text capture "${"x".repeat(39)}"`,
    ]);
  });
});

describe("enrichPlanCaptures: step gathers", () => {
  it("puts a clipboard gather behind every copy click, numbering ids and keys", () => {
    const plan = planOf([
      {
        label: "Copy",
        outputCapture: { method: "clipboard", format: "text", storageKey: "copy_copied" },
        steps: [
          { id: "c1", action: "click", params: { target: "Copy link" } },
          { id: "c2", action: "click", params: { target: "Copyright notice" } },
          { id: "c3", action: "tap", params: { description: "COPIES", selector: "#x" } },
          { id: "gather_0_copy_2", action: "wait", params: { duration: 5 } },
        ],
      },
    ]);
    const { injected } = enrichPlanCaptures(plan, { hasLiveMirror: false });
    const steps = plan.phases[0].steps;
    expect(steps.map((s) => s.id)).toEqual([
      "c1",
      "gather_0_copy_1",
      "c2",
      "c3",
      "gather_0_copy_2_2",
      "gather_0_copy_2",
    ]);
    expect(steps[1]).toEqual({
      id: "gather_0_copy_1",
      action: "wait",
      params: { duration: 600, injectedBy: "capture_enrichment", reason: "settle before clipboard gather" },
      outputCapture: {
        method: "clipboard",
        format: "text",
        storageKey: "copy_copied_2",
        injectedBy: "capture_enrichment",
      },
    });
    expect(steps[4].outputCapture?.storageKey).toBe("copy_copied_2_2");
    expect(injected).toEqual([
      'phase 1 (Copy): clipboard gather "copy_copied_2" after copy click',
      'phase 1 (Copy): clipboard gather "copy_copied_2_2" after copy click',
    ]);
  });

  it("gathers each tab of a multi-navigate phase, keeping a following wait right behind its navigate", () => {
    const plan = planOf([
      {
        label: "Tabs",
        outputCapture: { method: "screen_read", format: "text", storageKey: "tabs_cap" },
        steps: [
          nav("n1"),
          { id: "w1", action: "wait_for", params: { postcondition: { kind: "url_contains", expected: "x" } } },
          { id: "t", action: "type", params: { text: "q" } },
          nav("n2"),
          nav("n3"),
          { id: "w3", action: "sleep", params: { duration: 100 } },
          nav("n4"),
          nav("n5"),
        ],
      },
    ]);
    const { injected } = enrichPlanCaptures(plan, { hasLiveMirror: true });
    const steps = plan.phases[0].steps;
    expect(steps.map((s) => s.id)).toEqual([
      "n1",
      "w1",
      "gather_0_tab_1",
      "t",
      "n2",
      "gather_0_tab_2",
      "n3",
      "w3",
      "gather_0_tab_3",
      "n4",
      "gather_0_tab_4",
      "n5",
    ]);
    expect(
      steps.filter((s) => s.id.startsWith("gather_")).map((s) => [s.params.duration, s.outputCapture?.storageKey]),
    ).toEqual([
      [300, "tabs_tab1"],
      [1200, "tabs_tab2"],
      [300, "tabs_tab3"],
      [1200, "tabs_tab4"],
    ]);
    expect(steps[2]).toMatchObject({
      action: "wait",
      params: { injectedBy: "capture_enrichment", reason: "settle before page_text gather" },
      outputCapture: { method: "page_text", format: "text", injectedBy: "capture_enrichment" },
    });
    expect(injected).toContain('phase 1 (Tabs): per-tab page_text gather "tabs_tab1"');
  });

  it.each([
    ["page_text", ["n1", "gather_0_tab_1", "n2"]],
    ["selection_copy", ["n1", "gather_0_tab_1", "n2"]],
    ["clipboard", ["n1", "gather_0_tab_1", "n2", "gather_0_tab_2"]],
  ])("skips the last navigate's gather when the phase capture is %s", (method, ids) => {
    const plan = planOf([
      { label: "Two", outputCapture: { method, format: "text", storageKey: "k" }, steps: [nav("n1"), nav("n2")] },
    ]);
    enrichPlanCaptures(plan, { hasLiveMirror: false });
    expect(plan.phases[0].steps.map((s) => s.id)).toEqual(ids);
  });

  it("adds no tab gathers to a phase with a single navigate", () => {
    const plan = planOf([{ label: "One", steps: [nav("n1"), { id: "w", action: "wait", params: { duration: 1 } }] }]);
    enrichPlanCaptures(plan, { hasLiveMirror: false });
    expect(plan.phases[0].steps.map((s) => s.id)).toEqual(["n1", "w"]);
  });
});

describe("enrichPlanCaptures idempotence", () => {
  it("adds nothing when run on its own output", () => {
    const plan = planOf([
      {
        label: "Research",
        outputCapture: { method: "screen_read", format: "screenshot", storageKey: "r" },
        steps: [nav("a"), nav("b"), nav("c")],
      },
      { label: "Copy", steps: [nav("d"), { id: "c", action: "click", params: { target: "Copy" } }] },
      { label: "Scroll", steps: [{ id: "s", action: "scroll", params: { amount: 3 } }] },
    ]);
    const first = enrichPlanCaptures(plan, { hasLiveMirror: false });
    expect(first.injected.length).toBeGreaterThan(0);
    const snapshot = JSON.stringify(plan);
    const second = enrichPlanCaptures(plan, { hasLiveMirror: false });
    expect(second.injected).toEqual([]);
    expect(JSON.stringify(plan)).toBe(snapshot);
  });
});
