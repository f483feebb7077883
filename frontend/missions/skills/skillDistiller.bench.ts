// Distilling a 400-step run without the parameter pass (annotation, gate, stored baseline) against
// structuredClone of its plan and trace, the copies any distillation must make.

import { bench, describe } from "vitest";
import type { MissionStep, MultiWindowMissionPlan } from "../../plan/planTypes";
import type { PostState } from "../../plan/postState";
import type { RunTrace } from "../../plan/run";
import { distillSkill } from "./skillDistiller";

const ACTIONS = ["focus", "type", "click", "wait", "navigate"] as const;

const stepOf = (i: number): MissionStep => {
  const action = ACTIONS[i % ACTIONS.length];
  const params: Record<string, unknown> = { windowId: `native_${65552 + (i % 3) * 16}` };
  if (action === "type") params.text = `entry ${i}`;
  if (action === "click") params.elementAnchor = { automationId: `button_${i % 9}`, name: `Button ${i % 9}` };
  if (action === "wait") params.ms = 300;
  if (action === "navigate") params.url = `https://reports.example.test/q${i % 4}/page-${i}`;
  return { id: `s${i}`, action, params };
};

const plan: MultiWindowMissionPlan = {
  id: "plan_bench",
  goal: "File every weekly report",
  chatId: "",
  phases: Array.from({ length: 20 }, (_, p) => ({
    id: `ph${p}`,
    label: `Phase ${p}`,
    targetApplication: { type: "window_title", value: "Inbox - Mail" },
    failurePolicy: "abort" as const,
    steps: Array.from({ length: 20 }, (_, s) => stepOf(p * 20 + s)),
  })),
};

const post = (i: number): PostState => ({
  foreground: { windowId: "native_65584", fingerprint: `fp_${i % 3}`, title: "Inbox - Mail", processName: "mail.exe" },
  targetElement: {
    identity: {
      automationId: `field_${i % 9}`,
      name: `Field ${i % 9}`,
      controlType: "Edit",
      className: "Edit",
      frameworkId: "Win32",
      ancestorPath: [{ controlType: "Window", name: "Inbox - Mail" }],
      bounds: { x: 10, y: 20, width: 300, height: 24 },
    },
    enabled: true,
    visible: true,
    value: `entry ${i}`,
  },
  appeared: [],
  disappeared: [],
  capturedAt: i,
  captureLatencyMs: 12,
  partial: false,
});

const trace: RunTrace = {
  planId: plan.id,
  runId: "run_bench",
  startedAt: 1,
  finishedAt: 2,
  outcome: "completed",
  steps: plan.phases.flatMap((phase) =>
    phase.steps.map((step, i) => ({
      phaseId: phase.id,
      stepId: step.id,
      action: step.action,
      runtimeParams: structuredClone(step.params),
      resolvedWindowId: step.params.windowId as string,
      attempts: 1,
      success: true,
      elapsedMs: 40,
      verification: {
        verdict: i % 4 === 0 ? ("unverifiable" as const) : ("verified" as const),
        method: "element_state" as const,
      },
      postState: post(i),
    })),
  ),
  captureStats: { attempted: 0, byKind: {}, charsGathered: 0, keysStored: [], keysConsumed: [] },
};

describe("skill distillation of a 400-step run, no parameter pass", () => {
  bench("structuredClone of a 400-step plan and trace", () => {
    structuredClone(plan);
    structuredClone(trace);
  });
  bench("distillSkill of a 400-step run, no parameter pass", async () => {
    await distillSkill(plan, trace, { extractParams: false });
  });
});
