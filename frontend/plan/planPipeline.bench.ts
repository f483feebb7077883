import { bench, describe } from "vitest";
import { enrichPlanCaptures } from "./captureEnrichment";
import { normalizeMissionPlanShape } from "./normalizePlan";
import { validatePlanParams } from "./paramValidation";

const STEP_SHAPES: ((p: number, s: number) => Record<string, unknown>)[] = [
  (p, s) => ({ action: "Navigate", params: { url: `https://shop.test/p${p}/s${s}` } }),
  () => ({ action: "wait_for", params: { postcondition: { kind: "url_contains", expected: "shop" } } }),
  (p) => ({ action: "click", params: { target: p % 3 === 0 ? "Copy order number" : "Next page" } }),
  () => ({ action: "type", params: { target: "Search", text: "{{vault.order_id | trim}}" } }),
  () => ({ action: "scrape_page", params: { key: "prices", format: "table" } }),
  () => ({ action: "keys", params: { keys: ["ctrl", "l"] } }),
  () => ({ action: "wait", params: { duration: 500 } }),
  () => ({ action: "shell", params: { command: "dir {{folder}}" } }),
  () => ({ action: "scroll", params: { direction: "down" } }),
  () => ({ action: "save_artifact", params: {} }),
];

// 50 phases of 20 steps, with repeated ids so the unique-id path is exercised.
function rawPlan(): Record<string, unknown> {
  return {
    goal: "Collect prices",
    defaultExecutionTarget: { kind: "Workspace", environmentId: "ws_1" },
    phases: Array.from({ length: 50 }, (_, p) => ({
      id: `phase_${p % 10}`,
      label: `Collect the prices of shop ${p}`,
      outputCapture: p % 2 === 0 ? { method: "screen_read", format: "screenshot" } : undefined,
      steps: Array.from({ length: 20 }, (_, s) => ({ id: `step_${s}`, ...STEP_SHAPES[s % STEP_SHAPES.length](p, s) })),
    })),
  };
}

describe("plan pipeline", () => {
  bench("normalise, validate and enrich 50 phases / 1000 steps", () => {
    const plan = normalizeMissionPlanShape(rawPlan(), { fallbackId: "bench" });
    validatePlanParams(plan);
    enrichPlanCaptures(plan, { hasLiveMirror: false });
  });
});
