import { describe, expect, it } from "vitest";
import { normalizeMissionPlanShape } from "../../plan/normalizePlan";
import type { MultiWindowMissionPlan } from "../../plan/planTypes";
import { fieldBucket } from "./diffBuckets";
import { applyDiffFilter, diffFilterFromText, EMPTY_DIFF_FILTER } from "./diffFilter";
import { diffSummaryText, entrySubtitle, previewValue, wholeEntryPreview } from "./diffText";
import { diffPlans } from "./planDiff";

function plan(phases: unknown[]): MultiWindowMissionPlan {
  return normalizeMissionPlanShape({ id: "p", chatId: "c", goal: "g", phases });
}

const wait = (id: string, duration: number) => ({ id, action: "wait", params: { duration } });
const click = (id: string, target: string) => ({ id, action: "click", params: { target } });

describe("diffPlans", () => {
  it("reports a shorter wait as one modified step in timing with the time saved", () => {
    const diff = diffPlans(
      plan([{ id: "a", steps: [wait("w", 3000)] }]),
      plan([{ id: "a", steps: [wait("w", 1000)] }]),
    );
    expect(diff.entries).toHaveLength(1);
    expect(diff.entries[0]).toMatchObject({
      type: "step",
      kind: "modified",
      stepId: "w",
      buckets: ["timing"],
      fields: [{ path: "params.duration", kind: "changed", before: 3000, after: 1000, bucket: "timing" }],
    });
    expect(diff.stats).toMatchObject({ stepsModified: 1, timingSavedMs: 2000 });
    expect(diff.bucketCounts.timing).toBe(1);
    expect(diffSummaryText(diff)).toBe("1 step changed · ~2.0s of waits removed");

    const raised = diffPlans(
      plan([{ id: "a", steps: [wait("w", 1000)] }]),
      plan([{ id: "a", steps: [wait("w", 3000)] }]),
    );
    expect(raised.stats.timingSavedMs).toBe(0);
    expect(diffSummaryText(raised)).toBe("1 step changed");
  });

  it("reports a step moved out of a removed phase once, as modified with a phase change", () => {
    const before = plan([
      { id: "old", label: "Old", steps: [click("keep", "OK"), click("gone", "Cancel")] },
      { id: "b", label: "B", steps: [wait("w", 500)] },
    ]);
    const after = plan([{ id: "b", label: "B", steps: [wait("w", 500), click("keep", "OK")] }]);
    const diff = diffPlans(before, after);
    expect(diff.entries.map((e) => [e.type, e.kind, e.stepId ?? e.phaseId])).toEqual([
      ["phase", "removed", "old"],
      ["step", "removed", "gone"],
      ["step", "modified", "keep"],
    ]);
    expect(diff.entries[2].fields).toEqual([
      { path: "phase", kind: "changed", before: "old", after: "b", bucket: "structure" },
    ]);
    expect(diff.stats).toMatchObject({ phasesRemoved: 1, stepsRemoved: 1, stepsModified: 1 });
    expect(diffSummaryText(diff)).toBe("1 step changed · 2 removed");
  });

  it("finds no differences between identical plans", () => {
    const a = plan([{ id: "a", steps: [wait("w", 3000), click("c", "Go")] }]);
    const diff = diffPlans(a, structuredClone(a));
    expect(diff.entries).toEqual([]);
    expect(diffSummaryText(diff)).toBe("No differences detected between the plans.");
  });

  it("compares phase-level fields and walks objects key by key", () => {
    const before = plan([
      {
        id: "a",
        label: "Read",
        failurePolicy: "retry",
        targetApplication: { type: "url", value: "https://a.test" },
        steps: [click("c", "Go")],
      },
    ]);
    const after = plan([
      {
        id: "a",
        label: "Read the page",
        failurePolicy: "ask_user",
        targetApplication: { type: "url", value: "https://b.test" },
        requiresApproval: true,
        steps: [
          {
            id: "c",
            action: "type",
            params: { target: "Go", text: "hello" },
            outputCapture: { method: "page_text", format: "text", storageKey: "k" },
          },
        ],
      },
      { id: "z", label: "New", steps: [{ id: "s", action: "save_artifact", params: { name: "out", content: "x" } }] },
    ]);
    const diff = diffPlans(before, after);
    const [phase, step, added, addedStep] = diff.entries;
    expect(phase.fields.map((f) => [f.path, f.kind, f.bucket])).toEqual([
      ["label", "changed", "content"],
      ["targetApplication.value", "changed", "target"],
      ["failurePolicy", "changed", "verification"],
      ["requiresApproval", "added", "verification"],
    ]);
    expect(phase.buckets).toEqual(["content", "target", "verification"]);
    expect(step.fields.map((f) => [f.path, f.kind, f.bucket])).toEqual([
      ["action", "changed", "other"],
      ["outputCapture", "added", "capture"],
      ["params.text", "added", "content"],
    ]);
    expect(entrySubtitle(step)).toBe("Read the page · click → type");
    expect([added.kind, added.type, addedStep.kind, addedStep.buckets]).toEqual([
      "added",
      "phase",
      "added",
      ["structure", "artifact"],
    ]);
    expect(wholeEntryPreview(addedStep)).toBe('{"action":"save_artifact","params":{"name":"out","content":"x"}}');
    expect(wholeEntryPreview(added)).toBe('{"label":"New","steps":1}');
    expect(diffSummaryText(diff)).toBe("1 step changed · 2 added · 1 phase-level");
  });

  it.each([
    ["verify.timeoutMs", "", "verification"],
    ["taskCritical", "", "verification"],
    ["params.storageKey", "", "capture"],
    ["params.captures.0", "", "capture"],
    ["params.capture", "", "capture"],
    ["executionTarget.kind", "", "target"],
    ["params.url", "", "target"],
    ["params.windowTitle", "", "target"],
    ["params.timeoutMs", "", "timing"],
    ["params.settle_ms", "", "timing"],
    ["params.name", "save_artifact", "artifact"],
    ["params.fileName", "", "artifact"],
    ["params.artifactKind", "", "artifact"],
    ["params.instructions", "", "content"],
    ["params.windowId", "", "other"],
    ["(value)", "", "other"],
  ])("puts the path %s (action %j) in %s", (path, action, bucket) => {
    expect(fieldBucket(path, action)).toBe(bucket);
  });
});

describe("diff filters", () => {
  const before = plan([{ id: "a", steps: [wait("w", 3000), click("c", "Go")] }]);
  const urlOnly = plan([{ id: "a", steps: [wait("w", 3000), click("c", "Next")] }]);
  const both = plan([
    { id: "a", steps: [wait("w", 1000), click("c", "Next")] },
    { id: "n", steps: [wait("x", 1)] },
  ]);

  it("selects timing for faster waits only when timing changes exist", () => {
    expect(diffFilterFromText("make waits faster", diffPlans(before, both)).buckets).toEqual(["timing"]);
    expect(diffFilterFromText("make waits faster", diffPlans(before, urlOnly)).buckets).toEqual([]);
  });

  it("matches keywords at word starts only and picks up mentioned ids", () => {
    const diff = diffPlans(before, both);
    expect(diffFilterFromText("Await the target", diff)).toEqual({ buckets: ["target"], stepIds: [], phaseIds: [] });
    expect(diffFilterFromText("Step c was inserted in phase n", diff)).toEqual({
      buckets: ["structure"],
      stepIds: ["c"],
      phaseIds: ["n"],
    });
  });

  it("applies a filter by ids, buckets or both", () => {
    const diff = diffPlans(before, both);
    const ids = (filter: Parameters<typeof applyDiffFilter>[1]) =>
      applyDiffFilter(diff, filter).map((e) => e.stepId ?? `phase ${e.phaseId}`);
    expect(ids(EMPTY_DIFF_FILTER)).toEqual(["w", "c", "phase n", "x"]);
    expect(ids({ buckets: ["timing"], stepIds: [], phaseIds: [] })).toEqual(["w", "x"]);
    expect(ids({ buckets: [], stepIds: ["c"], phaseIds: [] })).toEqual(["c"]);
    expect(ids({ buckets: ["target"], stepIds: ["w"], phaseIds: [] })).toEqual(["w", "c"]);
    expect(ids({ buckets: [], stepIds: [], phaseIds: ["n"] })).toEqual(["phase n", "x"]);
  });
});

describe("value previews", () => {
  it.each([
    [undefined, "—"],
    [null, "null"],
    ["two\n  lines", "two lines"],
    [{ a: [1, 2] }, '{"a":[1,2]}'],
    ["x".repeat(200), `${"x".repeat(160)}…`],
  ])("previews %j", (value, text) => {
    expect(previewValue(value)).toBe(text);
  });
});

describe("hostile plans", () => {
  it("diffs and previews a param nested far too deep without throwing", () => {
    let deep: Record<string, unknown> = { leaf: true };
    for (let i = 0; i < 200_000; i += 1) deep = { next: deep };
    const before = plan([
      { id: "a", steps: [{ id: "s", action: "wait", params: { duration: 1, extra: { next: 1 } } }] },
    ]);
    const after = plan([{ id: "a", steps: [{ id: "s", action: "wait", params: { duration: 1, extra: deep } }] }]);
    const diff = diffPlans(before, after);
    expect(diff.entries).toHaveLength(1);
    const [field] = diff.entries[0].fields;
    expect(field.path).toBe("params.extra.next");
    expect(diffPlans(after, after).entries).toEqual([]);
    expect(previewValue(field.after)).toBe("(too deeply nested to show)");
  });
});
