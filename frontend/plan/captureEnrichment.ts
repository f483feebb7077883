// Deterministic capture steps added to every accepted plan, so a mission gathers what it reads even
// when the model forgot to ask for it. Running the pass on its own output adds nothing.

import { canonicalStepAction } from "./actionVocabulary";
import { UniqueIds } from "./normalizePlan";
import {
  CAPTURE_ENRICHMENT_MARKER,
  isPlainObject,
  type MissionPhase,
  type MissionStep,
  type MultiWindowMissionPlan,
} from "./planTypes";

export interface EnrichPlanOptions {
  /** True when a tracked desktop session has a live screen mirror, so vision captures can work. */
  hasLiveMirror: boolean;
}

export interface EnrichPlanResult {
  plan: MultiWindowMissionPlan;
  injected: string[];
}

const MAX_TAB_GATHERS_PER_PHASE = 4;
const COPY_WORD = /\b(?:copy|copies)\b/i;

function baseKey(label: string, index: number): string {
  const key = label
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "_")
    .replace(/^_+|_+$/g, "")
    .slice(0, 40)
    .replace(/_+$/, "");
  return key === "" ? `phase_${index}_page` : key;
}

function isInjected(step: MissionStep): boolean {
  return isPlainObject(step.params) && step.params.injectedBy === CAPTURE_ENRICHMENT_MARKER;
}

function actionOf(step: MissionStep): string {
  return canonicalStepAction(step.action);
}

function clickText(step: MissionStep): string {
  const params = isPlainObject(step.params) ? step.params : {};
  return [params.target, params.description, params.selector].filter((v) => typeof v === "string").join(" ");
}

function gatherStep(id: string, duration: number, reason: string, method: string, storageKey: string): MissionStep {
  return {
    id,
    action: "wait",
    params: { duration, injectedBy: CAPTURE_ENRICHMENT_MARKER, reason },
    outputCapture: { method, format: "text", storageKey, injectedBy: CAPTURE_ENRICHMENT_MARKER },
  };
}

export function enrichPlanCaptures(plan: MultiWindowMissionPlan, options: EnrichPlanOptions): EnrichPlanResult {
  const injected: string[] = [];
  const phases: MissionPhase[] = Array.isArray(plan.phases) ? plan.phases : [];
  const usedKeys: string[] = [];
  const usedIds: string[] = [];
  for (const phase of phases) {
    if (isPlainObject(phase.outputCapture) && typeof phase.outputCapture.storageKey === "string") {
      usedKeys.push(phase.outputCapture.storageKey);
    }
    for (const step of Array.isArray(phase.steps) ? phase.steps : []) {
      if (typeof step.id === "string") usedIds.push(step.id);
      if (isPlainObject(step.outputCapture) && typeof step.outputCapture.storageKey === "string") {
        usedKeys.push(step.outputCapture.storageKey);
      }
    }
  }
  const keys = new UniqueIds(usedKeys);
  const ids = new UniqueIds(usedIds);

  phases.forEach((phase, h) => {
    const label = typeof phase.label === "string" ? phase.label : "";
    const note = (tail: string) => injected.push(`phase ${h + 1} (${label}): ${tail}`);
    const m = baseKey(label, h);
    const steps: MissionStep[] = Array.isArray(phase.steps) ? phase.steps : [];
    const actions = steps.map(actionOf);

    const capture = isPlainObject(phase.outputCapture) ? phase.outputCapture : undefined;
    if (
      !options.hasLiveMirror &&
      capture &&
      (capture.method === "screen_read" || capture.method === "structured_extract") &&
      capture.injectedBy !== CAPTURE_ENRICHMENT_MARKER &&
      actions.some((a) => a === "navigate" || a === "type" || a === "keys")
    ) {
      capture.method = "page_text";
      if (capture.format === "screenshot") capture.format = "text";
      capture.injectedBy = CAPTURE_ENRICHMENT_MARKER;
      note("vision capture → page_text (no mirror attached)");
    }

    if (!capture && actions.some((a) => a === "navigate" || a === "scroll")) {
      const storageKey = keys.claim(m);
      phase.outputCapture = { method: "page_text", format: "text", storageKey, injectedBy: CAPTURE_ENRICHMENT_MARKER };
      note(`added page_text capture "${storageKey}"`);
    }

    if (steps.some(isInjected)) return;
    const navigates = steps.filter((step, i) => actions[i] === "navigate" && !isInjected(step));
    const gatherTabs = navigates.length >= 2;
    const phaseMethod = phase.outputCapture?.method;
    const skipLastNavigate = phaseMethod === "page_text" || phaseMethod === "selection_copy";
    const lastNavigate = navigates[navigates.length - 1];

    const out: MissionStep[] = [];
    let copyClicks = 0;
    let navigateOrdinal = 0;
    for (let i = 0; i < steps.length; i += 1) {
      const step = steps[i];
      out.push(step);
      if (isInjected(step)) continue;
      if (actions[i] === "click" && COPY_WORD.test(clickText(step))) {
        copyClicks += 1;
        const n = copyClicks;
        const storageKey = keys.claim(`${m}_copied${n > 1 ? `_${n}` : ""}`);
        out.push(
          gatherStep(
            ids.claim(`gather_${h}_copy_${n}`),
            600,
            "settle before clipboard gather",
            "clipboard",
            storageKey,
          ),
        );
        note(`clipboard gather "${storageKey}" after copy click`);
        continue;
      }
      if (!gatherTabs || actions[i] !== "navigate") continue;
      navigateOrdinal += 1;
      const n = navigateOrdinal;
      if (n > MAX_TAB_GATHERS_PER_PHASE) continue;
      if (step === lastNavigate && skipLastNavigate) continue;
      const next = steps[i + 1];
      const waitFollows =
        next !== undefined && (actions[i + 1] === "wait" || actions[i + 1] === "wait_for") && !isInjected(next);
      if (waitFollows) {
        out.push(next);
        i += 1;
      }
      const storageKey = keys.claim(`${m}_tab${n}`);
      out.push(
        gatherStep(
          ids.claim(`gather_${h}_tab_${n}`),
          waitFollows ? 300 : 1200,
          "settle before page_text gather",
          "page_text",
          storageKey,
        ),
      );
      note(`per-tab page_text gather "${storageKey}"`);
    }
    phase.steps = out;
  });
  return { plan, injected };
}
