import { describe, expect, it, vi } from "vitest";
import type { JsonObject } from "../plan/planTypes";
import type { RunTrace, TraceStep } from "../plan/run";
import type { RepairRequest } from "../plan/verdicts";
import { fakeEngine } from "../testing/fakeWorkflowEngine";
import { recordedStep, recordingOf } from "../testing/macroRecordingFixture";
import { applyHealsToRecording, buildHealPrompt, type MacroHeal } from "./macroHeal";
import type { MacroRecording } from "./macroRecording";
import { MacroSelfHealer } from "./macroSelfHealer";

const PLAN_ID = "plan_replay";
const SAVE = { name: "Save", controlType: "Button", automationId: "saveButton" };
const HEALED = JSON.stringify({
  canHeal: true,
  relX: 0.8,
  relY: 1.4,
  anchor: { name: " Store ", automationId: "storeButton" },
  note: " moved right ",
});

function recording(): MacroRecording {
  return recordingOf([
    recordedStep(
      1,
      "click",
      { relX: 0.25, relY: 0.5, button: "left" },
      {
        elementAnchor: SAVE,
        verify: { postconditions: [{ kind: "foreground_fingerprint", expected: "editor.exe|save as" }] },
      },
    ),
    recordedStep(2, "type", { text: "hello" }),
    recordedStep(3, "keys", { keys: ["ctrl", "s"] }),
    recordedStep(4, "click", { relX: 0.1, relY: 0.1 }),
    recordedStep(5, "click", { relX: 0.2, relY: 0.2 }),
    recordedStep(6, "click", { relX: 0.3, relY: 0.3 }),
  ]);
}

function request(stepId: string, params: JsonObject = { windowId: "native_1" }): RepairRequest {
  return {
    plan: { id: PLAN_ID, goal: "", chatId: "", phases: [] },
    phase: {
      id: "phase_recorded_macro",
      label: "R",
      targetApplication: { type: "any", value: "" },
      steps: [],
      failurePolicy: "skip",
    },
    step: { id: stepId, action: "click", params },
    failureReason: "verification",
    lastMessage: "postcondition failed",
    recentTrace: [],
  };
}

function traceOf(steps: Partial<TraceStep>[], planId = PLAN_ID): RunTrace {
  return {
    planId,
    runId: "run_1",
    startedAt: 1,
    finishedAt: 2,
    outcome: "completed",
    steps: steps.map((step) => ({
      phaseId: "phase_recorded_macro",
      stepId: "macro_1",
      action: "click",
      runtimeParams: {},
      attempts: 1,
      success: true,
      elapsedMs: 1,
      ...step,
    })),
    captureStats: { attempted: 0, byKind: {}, charsGathered: 0, keysStored: [], keysConsumed: [] },
  };
}

function healerKit(replies: string[] = [HEALED], frame: (id: string) => string | null = () => "iVBORw0") {
  const fake = fakeEngine();
  const previous = vi.fn(async () => null);
  fake.engine.setRepairHandler(previous);
  const asked: { prompt: string; task: string; image?: string }[] = [];
  const usage = {
    tokens: 0,
    async measureLlmTokens<T>(work: () => Promise<T>) {
      const before = this.tokens;
      const result = await work();
      return { result, tokens: this.tokens - before };
    },
  };
  const healer = new MacroSelfHealer({
    engine: fake.engine,
    llm: {
      generateContent: async (prompt, task, options) => {
        asked.push({ prompt, task, image: options.imageBase64 });
        usage.tokens += 40;
        return replies[Math.min(asked.length - 1, replies.length - 1)];
      },
    },
    usage,
    windowFrame: async (id) => frame(id),
  });
  const install = (options: { maxHeals?: number } = {}) => {
    const installed = healer.installForReplay(recording(), { enabled: true, planId: PLAN_ID, ...options });
    fake.engine.loadPlan({ id: PLAN_ID, goal: "", chatId: "", phases: [] });
    return installed;
  };
  const repair = (req: RepairRequest) => fake.engine.getRepairHandler()!(req);
  return { fake, previous, asked, healer, install, repair };
}

describe("the self-healer", () => {
  it("asks the vision model with the exact prompt and answers the clamped correction over the recorded anchor", async () => {
    const kit = healerKit();
    kit.install();
    const answer = await kit.repair(request("macro_1"));
    expect(kit.asked).toHaveLength(1);
    expect(kit.asked[0]).toMatchObject({ task: "vision", image: "iVBORw0" });
    expect(kit.asked[0].prompt).toBe(
      [
        "A recorded desktop-macro step failed during replay: its target element could not be resolved",
        "and the recorded coordinates no longer hit it (the layout likely changed). You see the CURRENT",
        "screenshot of the target window. Locate the intended target and return corrected coordinates",
        "as fractions of the window size (relX/relY, each 0-1), and optionally a corrected UIA anchor",
        "(name/controlType/automationId) if you can read the element. If you cannot confidently locate",
        "the target, set canHeal=false — a wrong click is worse than a failed one.",
        "",
        "Step action: click",
        'Recorded element anchor: {"name":"Save","controlType":"Button","automationId":"saveButton"}',
        "Recorded coordinates (window-relative 0-1): relX=0.25 relY=0.5",
        'Expected post-state (harvested postconditions): foreground_fingerprint: "editor.exe|save as"',
        "Failure reason: verification",
        "Engine message: postcondition failed",
      ].join("\n"),
    );
    expect(answer).toEqual({
      repairedParams: {
        relX: 0.8,
        relY: 1,
        elementAnchor: { name: "Store", controlType: "Button", automationId: "storeButton" },
      },
      note: "moved right",
    });
  });

  it("describes every postcondition kind and a step without anchor or coordinates", () => {
    const step = recordedStep(
      7,
      "type",
      {},
      {
        verify: {
          postconditions: [
            { kind: "element_appears", target: { automationId: "ok", name: "OK" } },
            { kind: "element_gone", target: { name: "Busy" } },
            { kind: "focus_on", target: { useStepAnchor: true } },
            { kind: "element_value", expected: "42" },
            { kind: "window_title_contains", expected: "Saved" },
            { kind: "url_contains", expected: "/done" },
            { kind: "no_unexpected_foreground" },
            { kind: "mystery" },
          ],
        },
      },
    );
    const lines = buildHealPrompt({ step, failureReason: "resolution" }).split("\n");
    expect(lines.slice(7)).toEqual([
      "Step action: type",
      "Recorded element anchor: (none)",
      "Recorded coordinates (window-relative 0-1): relX=? relY=?",
      'Expected post-state (harvested postconditions): element_appears: ok; element_gone: Busy; focus_on: <step anchor>; element_value: "42"; window_title_contains: "Saved"; url_contains: "/done"; no_unexpected_foreground; postcondition',
      "Failure reason: resolution",
      "Engine message: (none)",
    ]);
  });

  it.each([
    ["a step id that names no recorded step", request("step_1"), 0],
    ["a seq the recording lacks", request("macro_99"), 0],
    ["a keys step without anchor", request("macro_3"), 0],
    ["a step without its own window", request("macro_1", {}), 0],
    ["a window that gives no frame (no other window's frame is used)", request("macro_1", { windowId: "native_2" }), 0],
  ])("offers nothing for %s", async (_, req, calls) => {
    const kit = healerKit([HEALED], (id) => (id === "native_1" ? "iVBORw0" : null));
    kit.install();
    expect(await kit.repair(req)).toBeNull();
    expect(kit.asked).toHaveLength(calls);
  });

  it.each([
    ["canHeal false", JSON.stringify({ canHeal: false, relX: 0.5, relY: 0.5 })],
    ["no coordinates and no named anchor", JSON.stringify({ canHeal: true, relX: "0.5", anchor: { name: "  " } })],
    ["an unreadable reply", "I cannot tell"],
  ])("declines %s without spending the budget", async (_, reply) => {
    const kit = healerKit([reply, reply, reply, HEALED]);
    kit.install({ maxHeals: 1 });
    for (let i = 0; i < 3; i++) expect(await kit.repair(request("macro_1"))).toBeNull();
    expect(await kit.repair(request("macro_4"))).not.toBeNull();
    expect(await kit.repair(request("macro_5"))).toBeNull();
    expect(kit.asked).toHaveLength(4);
  });

  it("offers three heals per replay by default; later failed steps never reach the vision model", async () => {
    const kit = healerKit();
    kit.install();
    for (const id of ["macro_1", "macro_4", "macro_5"]) expect(await kit.repair(request(id))).not.toBeNull();
    expect(await kit.repair(request("macro_6"))).toBeNull();
    expect(kit.asked).toHaveLength(3);
  });

  it("keeps the verified heals and the tokens after its plan's run, restoring the previous handler", async () => {
    const kit = healerKit();
    const installed = kit.install();
    await kit.repair(request("macro_1"));
    await kit.repair(request("macro_4", { windowId: "native_1", relX: 0.15, relY: 0.1 }));
    kit.fake.completeRun(traceOf([{ stepId: "macro_1" }], "plan_other"));
    expect(kit.fake.engine.getRepairHandler()).not.toBe(kit.previous);

    // macro_1 carries a postcondition: success alone is not enough.
    kit.fake.completeRun(
      traceOf([
        { stepId: "macro_1", success: true, verification: { verdict: "failed", method: "element_state" } },
        { stepId: "macro_1", success: true, verification: { verdict: "verified", method: "element_state" } },
        { stepId: "macro_4", success: false },
        { stepId: "macro_4", success: true },
      ]),
    );
    const result = await installed.done;
    expect(kit.fake.engine.getRepairHandler()).toBe(kit.previous);
    expect(result).toMatchObject({ recordingId: "rec", tokens: 80 });
    expect(result!.heals.map((heal) => [heal.stepId, heal.verified, heal.before])).toEqual([
      ["macro_1", true, { relX: 0.25, relY: 0.5, elementAnchor: SAVE }],
      ["macro_4", true, { relX: 0.15, relY: 0.1 }],
    ]);
    expect(kit.healer.getLastHealResult()).toBe(result);
  });

  it.each([
    ["a postcondition step whose verdict is not verified", { success: true }],
    [
      "a failed step",
      { success: false, verification: { verdict: "verified" as const, method: "element_state" as const } },
    ],
  ])("keeps no result for %s", async (_, entry) => {
    const kit = healerKit();
    const installed = kit.install();
    await kit.repair(request("macro_1"));
    kit.fake.completeRun(traceOf([{ stepId: "macro_1", ...entry }]));
    expect(await installed.done).toBeNull();
    expect(kit.healer.getLastHealResult()).toBeNull();
  });

  it.each([
    ["a stop", (kit: ReturnType<typeof healerKit>) => kit.fake.set({ status: "idle" })],
    [
      "another plan",
      (kit: ReturnType<typeof healerKit>) =>
        kit.fake.engine.loadPlan({ id: "other", goal: "", chatId: "", phases: [] }),
    ],
    ["uninstall", (_kit: ReturnType<typeof healerKit>, installed: { uninstall(): void }) => installed.uninstall()],
  ])("goes with %s: the previous handler is back and no result is kept", async (_, end) => {
    const kit = healerKit();
    const installed = kit.install();
    kit.fake.set({ status: "running" });
    await kit.repair(request("macro_1"));
    end(kit, installed);
    expect(kit.fake.engine.getRepairHandler()).toBe(kit.previous);
    expect(await installed.done).toBeNull();
    // A later completion of the plan changes nothing.
    kit.fake.completeRun(
      traceOf([{ stepId: "macro_1", verification: { verdict: "verified", method: "element_state" as const } }]),
    );
    expect(kit.healer.getLastHealResult()).toBeNull();
  });

  it("installs nothing when switched off", async () => {
    const kit = healerKit();
    const installed = kit.healer.installForReplay(recording(), { enabled: false, planId: PLAN_ID });
    expect(kit.fake.engine.getRepairHandler()).toBe(kit.previous);
    expect(await installed.done).toBeNull();
  });
});

describe("writing heals back", () => {
  const heal = (seq: number, after: MacroHeal["after"]): MacroHeal => ({
    stepId: `macro_${seq}`,
    seq,
    before: {},
    after,
    note: "n",
    verified: true,
  });

  it("adds a dated revision with the steps before, and heals clicks and scrolls only", () => {
    const base = recordingOf(
      [
        recordedStep(1, "click", { relX: 0.1, relY: 0.1 }, { elementAnchor: SAVE }),
        recordedStep(2, "scroll", { relX: 0.5, relY: 0.5, delta: 3 }),
        recordedStep(3, "type", { text: "x", relX: 0.2 }),
      ],
      { schemaVersion: 5 },
    );
    const now = new Date(2026, 11, 16, 9, 30).getTime();
    const healed = applyHealsToRecording(
      base,
      [
        heal(1, { relX: 0.7, relY: 0.6, elementAnchor: { name: "Store", automationId: "storeButton" } }),
        heal(2, { relX: 0.9 }),
        heal(3, { relX: 0.4, relY: 0.4 }),
      ],
      now,
    );
    expect(healed.schemaVersion).toBe(6);
    expect(healed.revisions).toEqual([{ revision: 0, at: now, note: "self-heal 2026-12-16", steps: base.steps }]);
    expect(healed.steps[0]).toMatchObject({
      params: { relX: 0.7, relY: 0.6 },
      elementAnchor: { name: "Store", automationId: "storeButton" },
    });
    expect(healed.steps[1].params).toEqual(base.steps[1].params);
    expect(healed.steps[2]).toEqual(base.steps[2]);
  });

  it("keeps only the 5 newest revisions, so revision 0 goes once it is the oldest of six", () => {
    let current = recordingOf([recordedStep(1, "click", { relX: 0.1, relY: 0.1 })]);
    for (let i = 0; i < 6; i++) current = applyHealsToRecording(current, [heal(1, { relX: i / 10, relY: 0.5 })], i);
    expect(current.revisions!.map((revision) => revision.revision)).toEqual([1, 2, 3, 4, 5]);
    expect(current.revisions![4].steps[0].params.relX).toBe(0.4);
  });
});
