import { bench, describe } from "vitest";
import { normalizeMissionPlanShape } from "../../plan/normalizePlan";
import type { MultiWindowMissionPlan } from "../../plan/planTypes";
import { canonicalJson } from "./canonicalJson";
import { diffPlans } from "./planDiff";

// 15 phases of 20 steps; the rewrite shortens every third wait, retargets every fifth click, drops
// one phase and moves its steps into the next one, as a refinement of a long plan would.
function plan(rewritten: boolean): MultiWindowMissionPlan {
  const phases = Array.from({ length: 15 }, (_, p) => ({
    id: `phase_${p}`,
    label: `Collect the prices of shop ${p}`,
    targetApplication: { type: "url", value: `https://shop${p}.test` },
    steps: Array.from({ length: 20 }, (_, s) => {
      const id = `step_${p}_${s}`;
      if (s % 4 === 0) return { id, action: "wait", params: { duration: rewritten && s % 3 === 0 ? 800 : 2000 } };
      if (s % 4 === 1)
        return {
          id,
          action: "click",
          params: { target: rewritten && s % 5 === 0 ? "Next page" : "Next", windowId: "native_12" },
        };
      if (s % 4 === 2) return { id, action: "type", params: { target: "Search", text: `query ${p} ${s}` } };
      return { id, action: "navigate", params: { url: `https://shop${p}.test/page/${s}` } };
    }),
  }));
  if (rewritten) {
    const [dropped] = phases.splice(7, 1);
    phases[7].steps.unshift(...dropped.steps);
  }
  return normalizeMissionPlanShape({ id: "bench", chatId: "bench", goal: "Collect prices", phases });
}

const before = plan(false);
const after = plan(true);

describe("plan diff of two 300-step plans", () => {
  bench("canonical JSON of both plans (baseline)", () => {
    canonicalJson(before);
    canonicalJson(after);
  });
  bench("diffPlans", () => {
    diffPlans(before, after);
  });
});
