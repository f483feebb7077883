// The real engine with a scripted dispatcher: what a skipped phase, a repair, a resumed forEach
// phase, pacing after a loop and a cancelled host wait dispatch, listed action by action.

import { USER } from "../../desktop/dispatchGate";
import { ANY_WINDOW } from "../../desktop/windowProgram";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { NativeActions, type NativeActionsDeps } from "../../desktop/nativeActions";
import type { JsonObject, MissionPhase, MissionStep, MultiWindowMissionPlan } from "../../plan/planTypes";
import type { RunWait } from "../../plan/runWaitService";
import { browserTimers } from "../../common/clock";
import { capture, engineKit, failing, output, phase, plan, step, type EngineKit } from "./engine.testkit";
import type { WorkflowEngineDeps } from "./engineWiring";
import { MissionVerification } from "./verification/verificationService";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

interface Case {
  name: string;
  plan: MultiWindowMissionPlan;
  captures?: Record<string, string>;
  /** Dispatcher answers and extra collaborators, fresh for each case. */
  script?: (kit: EngineKit) => void;
  deps?: (kit: () => EngineKit) => Partial<WorkflowEngineDeps>;
  /** Presses the user's buttons between settles. */
  drive: (kit: EngineKit, settle: () => Promise<void>) => Promise<void>;
  dispatched: string[];
  check?: (kit: EngineKit, waits: RunWait[]) => void;
}

const describeCall = (call: { action: string; params: JsonObject }): string =>
  [call.action, call.params.target ?? call.params.text ?? call.params.duration]
    .filter((v) => v !== undefined)
    .join(" ");

/** The run's own phase captures; a hook may act while one is taken. */
function capturing(kit: () => EngineKit, during?: (key: string) => void): Partial<WorkflowEngineDeps> {
  return {
    capture: {
      capture: async (spec) => {
        during?.(spec.storageKey);
        const found = kit().captures.get(spec.storageKey);
        if (!found) throw new Error(`nothing to capture for ${spec.storageKey}`);
        return structuredClone(found);
      },
    },
  };
}

function realRepair(answer: JsonObject): Partial<WorkflowEngineDeps> {
  return {
    verification: new MissionVerification({
      capturePostState: async () => null,
      settings: () => ({ enforcement: "shadow", policy: "standard" }),
      appendVerdict: () => undefined,
      verifyCapture: async () => ({ verdict: "verified", method: "element_state", confidence: 1 }),
      builtInRepair: async () => ({ note: "let it settle", ...answer }),
      timers: browserTimers,
    }),
  };
}

const gatedAfterRead = (gated: ReturnType<typeof phase>) =>
  plan([
    phase("p1", [step("read", "click", { target: "Read" }, { outputCapture: capture("rows") })]),
    gated,
    phase("p3", [step("done", "click", { target: "Done" })]),
  ]);

/** Three items; the loop's second step fails once on item b under ask_user. */
const threeItems = (policy: "ask_user" | "abort", write: Partial<MissionStep> = {}) =>
  plan([
    phase("p1", [step("read", "click", { target: "Read" }, { outputCapture: capture("rows") })]),
    phase(
      "p2",
      [step("pick", "click", { target: "Open {{item}}" }), step("write", "type", { text: "{{item}}" }, write)],
      {
        forEach: { itemsFrom: "rows", as: "item", mode: "lines" },
        failurePolicy: policy,
      },
    ),
    phase("p3", [step("done", "click", { target: "Done" })]),
  ]);

const failTypeBOnce = (kit: EngineKit) => {
  let failed = false;
  kit.answers.set("type", (params) => {
    if (params.text !== "b" || failed) return { success: true, timestamp: 0 };
    failed = true;
    return failing("field not found")();
  });
};

const sendFailsFirstTimeEachRun = (kit: EngineKit) => {
  let sends = 0;
  kit.answers.set("click", (params) => {
    if (typeof params.target === "string" && params.target.startsWith("Send") && ++sends % 2 === 1)
      return failing("no Send button")();
    return { success: true, timestamp: 0 };
  });
};

const toItemTwoPause = ["click Read", "click Open a", "type a", "click Open b", "type b"];

/** A gated phase after the one that reads the rows, and Skip phase pressed at its gate. */
function skipAtGate(name: string, extra: Partial<MissionPhase>): Case {
  return {
    name,
    plan: gatedAfterRead(
      phase("p2", [step("del", "click", { target: "Delete {{item || all}}" })], {
        requiresApproval: true,
        outputCapture: capture("listing"),
        ...extra,
      }),
    ),
    captures: { rows: "a\nb", listing: "what is left" },
    drive: async (kit, settle) => {
      await settle();
      expect(kit.engine.getState()).toMatchObject({ status: "approval_needed", pauseKind: "phase_gate" });
      kit.engine.skipCurrentPhase();
      await settle();
    },
    dispatched: ["click Read", "click Done"],
    check: (kit) => {
      expect(kit.lines()).toContain("Phase skipped by user: Phase p2");
      expect(kit.lines()).toContain("Captured phase output (Phase p2) via deterministic — confidence 90%");
      expect(kit.engine.getAllCapturedOutputs().listing?.rawContent).toBe("what is left");
      expect(kit.engine.getState().status).toBe("completed");
    },
  };
}

/** Three items whose run stops at item 2's second step (a pause under ask_user, a failure under abort), then one press. */
function atItemTwo(
  name: string,
  press: (kit: EngineKit) => void,
  dispatched: string[],
  check?: Case["check"],
  policy: "ask_user" | "abort" = "ask_user",
): Case {
  return {
    name,
    plan: threeItems(policy),
    captures: { rows: "a\nb\nc" },
    script: failTypeBOnce,
    drive: async (kit, settle) => {
      await settle();
      expect(kit.engine.getState()).toMatchObject(
        policy === "ask_user"
          ? { status: "approval_needed", pauseKind: "step_failure", currentStepIndex: 1 }
          : { status: "failed" },
      );
      press(kit);
      await settle();
    },
    dispatched,
    check: (kit, waits) => {
      expect(kit.engine.getState().status).toBe("completed");
      check?.(kit, waits);
    },
  };
}

const cases: Case[] = [
  skipAtGate("Skip phase at a gated forEach phase: none of its items is dispatched, its capture runs", {
    forEach: { itemsFrom: "rows", as: "item", mode: "lines" },
  }),
  skipAtGate("Skip phase at a gated plain phase: none of its steps is dispatched, its capture runs", {}),
  {
    name: "Skip pressed during the previous phase's capture ends with that phase: the next gate still asks",
    plan: plan([
      phase("p1", [step("read", "click", { target: "Read" })], { outputCapture: capture("rows") }),
      phase("p2", [step("del", "click", { target: "Delete all" })], { requiresApproval: true }),
    ]),
    captures: { rows: "a" },
    deps: (kit) => capturing(kit, (key) => key === "rows" && kit().engine.skipCurrentPhase()),
    drive: async (kit, settle) => {
      await settle();
      expect(kit.engine.getState()).toMatchObject({ status: "approval_needed", pauseKind: "phase_gate" });
      expect(kit.lines()).toContain('Phase "Phase p2" requires approval before it runs.');
      kit.engine.approve();
      await settle();
    },
    dispatched: ["click Read", "click Delete all"],
    check: (kit) => expect(kit.lines().filter((line) => line.startsWith("Phase skipped"))).toEqual([]),
  },
  {
    name: "two repaired runs: the settle is a capped run wait, the plan keeps its step ids",
    plan: plan([phase("p1", [step("open", "click", { target: "Open" }), step("send", "click", { target: "Send" })])]),
    script: sendFailsFirstTimeEachRun,
    deps: () => realRepair({ repairedParams: { target: "Send now" }, insertWaitMsBefore: 40000 }),
    drive: async (kit, settle) => {
      await settle();
      expect(kit.engine.getState().status).toBe("completed");
      void kit.engine.start();
      await settle();
    },
    dispatched: ["click Open", "click Send", "click Send now", "click Open", "click Send now", "click Send now"],
    check: (kit, waits) => {
      expect(kit.engine.getState().plan!.phases[0].steps.map((s) => [s.id, s.action, s.params.target])).toEqual([
        ["open", "click", "Open"],
        ["send", "click", "Send now"],
      ]);
      const repairWaits = waits.filter((wait) => wait.kind === "repair_wait");
      expect(repairWaits.map((wait) => [wait.label, wait.totalMs, wait.stepId])).toEqual([
        ["Self-repair: settling 15 s before re-attempt", 15000, "send"],
        ["Self-repair: settling 15 s before re-attempt", 15000, "send"],
      ]);
      expect(kit.traces.map((trace) => trace.steps.map((s) => [s.stepId, s.success, s.repaired]))).toEqual([
        [
          ["open", true, undefined],
          ["send", true, true],
        ],
        [
          ["open", true, undefined],
          ["send", true, true],
        ],
      ]);
    },
  },
  {
    name: "a repair inside a loop is that item's attempt only: later items and the plan keep the template",
    plan: plan([
      phase("p1", [step("read", "click", { target: "Read" }, { outputCapture: capture("rows") })]),
      phase("p2", [step("pick", "click", { target: "Open {{item}}" })], {
        forEach: { itemsFrom: "rows", as: "item", mode: "lines" },
      }),
    ]),
    captures: { rows: "alpha\nbeta\ngamma" },
    script: (kit) => {
      let failed = false;
      kit.answers.set("click", (params) => {
        if (params.target !== "Open alpha" || failed) return { success: true, timestamp: 0 };
        failed = true;
        return failing("no such row")();
      });
    },
    deps: () =>
      realRepair({
        repairedAction: "double_click",
        repairedParams: { target: "Open fixed", elementAnchor: { name: "Open alpha" }, selector: "#row-alpha" },
      }),
    drive: async (kit, settle) => {
      void kit.engine.start();
      await settle();
    },
    dispatched: ["click Read", "click Open alpha", "double_click Open fixed", "click Open beta", "click Open gamma"],
    check: (kit) => {
      const [, repaired, beta, gamma] = kit.calls.slice(1);
      expect(repaired.params).toMatchObject({ elementAnchor: { name: "Open alpha" }, selector: "#row-alpha" });
      for (const later of [beta, gamma]) {
        expect(later.params).not.toHaveProperty("elementAnchor");
        expect(later.params).not.toHaveProperty("selector");
      }
      const template = kit.engine.getState().plan!.phases[1].steps[0];
      expect([template.action, template.params]).toEqual(["click", { target: "Open {{item}}" }]);
      expect(kit.engine.getState().status).toBe("completed");
    },
  },
  {
    name: "a repair's settle cancelled by Stop: no repair, nothing re-dispatched, the plan unchanged",
    plan: plan([phase("p1", [step("send", "click", { target: "Send" })])]),
    script: sendFailsFirstTimeEachRun,
    deps: () => realRepair({ repairedParams: { target: "Send now" }, insertWaitMsBefore: 2000 }),
    drive: async (kit) => {
      void kit.engine.start();
      await vi.advanceTimersByTimeAsync(500);
      expect(kit.runWaits.getActive()?.kind).toBe("repair_wait");
      kit.engine.stop();
      await vi.runAllTimersAsync();
      await kit.engine.settled();
    },
    dispatched: ["click Send"],
    check: (kit) => {
      expect(kit.engine.getState().plan!.phases[0].steps).toEqual([step("send", "click", { target: "Send" })]);
      expect(kit.engine.getState().status).toBe("idle");
    },
  },
  atItemTwo(
    "Approve on an ask_user pause at item 2's second step goes on with item 3",
    (kit) => kit.engine.approve(),
    [...toItemTwoPause, "click Open c", "type c", "click Done"],
    (kit) =>
      expect(kit.lines().filter((line) => line.startsWith('forEach "Phase p2" ['))).toEqual([
        'forEach "Phase p2" [1/3] item="a"',
        'forEach "Phase p2" [2/3] item="b"',
        'forEach "Phase p2" [3/3] item="c"',
      ]),
  ),
  atItemTwo(
    "Skip step & continue on that pause passes item 2's step and goes on with item 3",
    (kit) => kit.engine.skipFailedStepAndContinue(),
    [...toItemTwoPause, "click Open c", "type c", "click Done"],
  ),
  atItemTwo(
    "Retry step on that pause re-runs item 2's step with item 2 bound, then item 3",
    (kit) => kit.engine.retryFailedStep(),
    [...toItemTwoPause, "type b", "click Open c", "type c", "click Done"],
  ),
  {
    ...atItemTwo(
      "the list read at the loop's first entry is kept for the resume, though a loop step rewrote its capture",
      (kit) => kit.engine.approve(),
      [...toItemTwoPause, "click Open c", "type c", "click Done"],
    ),
    plan: threeItems("ask_user", { outputCapture: capture("rows") }),
    script: (kit) => {
      failTypeBOnce(kit);
      const type = kit.answers.get("type")!;
      kit.answers.set("type", (params) => {
        if (params.text === "a") kit.captures.set("rows", output("x\ny"));
        return type(params);
      });
    },
  },
  atItemTwo(
    "Run again after a failure inside the loop starts from the first item",
    (kit) => void kit.engine.start(),
    [
      ...toItemTwoPause,
      "click Read",
      "click Open a",
      "type a",
      "click Open b",
      "type b",
      "click Open c",
      "type c",
    ].concat("click Done"),
    undefined,
    "abort",
  ),
  {
    name: "pacing holds before the first step after a forEach phase, its loop steps the only ones run before",
    plan: plan(
      [
        phase("p1", [], { outputCapture: capture("rows") }),
        phase("p2", [step("pick", "click", { target: "Open {{item}}" })], {
          forEach: { itemsFrom: "rows", as: "item", mode: "lines" },
        }),
        phase("p3", [step("done", "click", { target: "Done" })]),
      ],
      { metadata: { interStepDelayMs: 800 } },
    ),
    captures: { rows: "a\nb" },
    drive: async (_kit, settle) => settle(),
    dispatched: ["click Open a", "click Open b", "click Done"],
    check: (_kit, waits) =>
      expect(waits.filter((wait) => wait.kind === "pacing").map((wait) => [wait.stepId, wait.totalMs])).toEqual([
        ["done", 800],
      ]),
  },
  {
    name: "a host wait cancelled under the run fails with the run-stopped text",
    plan: plan([phase("p1", [step("w", "wait", { duration: 30000 }), step("after", "click", { target: "After" })])]),
    deps: (kit) => {
      const actions = () =>
        new NativeActions({
          runWait: kit().runWaits,
          now: () => Date.now(),
          sessions: { has: () => false },
        } as unknown as NativeActionsDeps);
      return {
        hostDispatch: async (action, params) => {
          kit().calls.push({ action, params: structuredClone(params) });
          return action === "wait"
            ? actions().executeAction(action, params, USER, ANY_WINDOW)
            : { success: true, timestamp: 0 };
        },
      };
    },
    drive: async (kit, settle) => {
      void kit.engine.start();
      await vi.advanceTimersByTimeAsync(1000);
      expect(kit.runWaits.getActive()?.label).toBe("Waiting 30 s");
      kit.runWaits.cancelAll();
      await settle();
    },
    dispatched: ["wait 30000", "click After"],
    check: (kit) => {
      expect(kit.lines()).toContain("Step failed: wait — policy: skip");
      expect(kit.lines().some((line) => line.includes("wait cancelled (run stopped)"))).toBe(true);
    },
  },
];

describe("the engine: skipped phases, repairs, resumed loops, pacing and cancelled waits", () => {
  it.each(cases)("$name", async (c) => {
    let made: EngineKit | null = null;
    const current = () => made!;
    const kit = engineKit(c.deps?.(current) ?? {});
    made = kit;
    for (const [key, text] of Object.entries(c.captures ?? {})) kit.captures.set(key, output(text));
    c.script?.(kit);
    const waits: RunWait[] = [];
    kit.runWaits.subscribe((wait) => void (wait && waits.push(wait)));
    const settle = async () => {
      await vi.runAllTimersAsync();
      await kit.engine.settled();
    };
    kit.engine.loadPlan(c.plan);
    await c.drive(kit, async () => {
      if (kit.engine.getState().status === "idle") void kit.engine.start();
      await settle();
    });
    expect(kit.calls.map(describeCall)).toEqual(c.dispatched);
    c.check?.(kit, waits);
    expect(kit.errors).toEqual([]);
  });
});
