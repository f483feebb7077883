// What the engine adds around a step: a 500-step plan of no-op clicks through the whole run loop,
// against the same fake dispatcher called 500 times in a plain loop.

import { bench, describe } from "vitest";
import type { JsonObject } from "../../plan/planTypes";
import type { DispatchResult } from "../../plan/run";
import { engineKit, phase, plan, step } from "./engine.testkit";

const STEPS = 500;
const noop = async (_action: string, _params: JsonObject): Promise<DispatchResult> => ({ success: true, timestamp: 0 });
const noOpPlan = plan([
  phase(
    "p1",
    Array.from({ length: STEPS }, (_, i) => step(`s${i}`, "click", { target: `Button ${i}` })),
  ),
]);

describe("500 no-op steps", () => {
  bench("through the workflow engine", async () => {
    const kit = engineKit({ hostDispatch: noop });
    kit.engine.loadPlan(noOpPlan);
    await kit.engine.start();
    if (kit.engine.getState().status !== "completed") throw new Error("the run did not complete");
  });

  bench("the dispatcher alone, in a loop", async () => {
    for (let i = 0; i < STEPS; i++) await noop("click", { target: `Button ${i}` });
  });
});
