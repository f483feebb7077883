// Whether a run is a clean baseline for a skill: it completed, nothing failed or needed a repair,
// no check failed, and (unless the policy is lenient) every task-critical step has a real verdict
// or was waived by the reviewer. The gate never blocks saving; it says why a baseline is drifty.

import type { MultiWindowMissionPlan } from "../../plan/planTypes";
import type { RunTrace, TraceStep } from "../../plan/run";
import type { StepVerdict } from "../../plan/verdicts";
import { traceStepVerdict } from "../engine/verification/traceStepVerdict";
import { selectCriticalSteps } from "./criticalSteps";
import { deriveElementProbe } from "./elementProbe";
import type { VerificationPolicy } from "./skillTypes";

export interface CriticalStepVerdict {
  phaseId: string;
  stepId: string;
  action: string;
  verdict: StepVerdict["verdict"];
  hasDerivedProbe: boolean;
  waived: boolean;
  noCheapProbe: boolean;
}

export interface DistillGate {
  ok: boolean;
  reasons: string[];
  criticalVerdicts: CriticalStepVerdict[];
  policy: VerificationPolicy;
}

export interface GateOptions {
  policy?: VerificationPolicy;
  plan?: MultiWindowMissionPlan | null;
  waivedStepIds?: Iterable<string>;
}

export const GATE_TEXTS = {
  incomplete: "Run did not complete — only a fully completed run is a clean baseline.",
  failed: (n: number) => `${n} step(s) failed during the run (skipped under failure policy).`,
  repaired: (n: number) => `${n} step(s) needed LLM repair — baseline is not purely deterministic.`,
  checksFailed: (n: number) => `${n} verification check(s) failed (post-condition did not hold).`,
  unverified: (n: number, policy: VerificationPolicy) =>
    `${n} task-critical step(s) could not be verified — ` +
    (policy === "strict"
      ? "strict policy requires a real verdict before distilling."
      : "verify (vision) or waive each in the review diff."),
} as const;

/** The trace step of each step id; a step run several times (a loop) keeps its last entry. */
export function traceStepsById(trace: RunTrace): Map<string, TraceStep> {
  return new Map(trace.steps.map((step) => [step.stepId, step]));
}

function criticalVerdicts(trace: RunTrace, plan: MultiWindowMissionPlan | null | undefined, waived: Set<string>) {
  if (!plan)
    return trace.steps.map((step): CriticalStepVerdict => {
      const verdict = traceStepVerdict(step);
      return { ...idsOf(step), verdict, hasDerivedProbe: false, waived: waived.has(step.stepId), noCheapProbe: false };
    });
  const traced = traceStepsById(trace);
  const verdicts: CriticalStepVerdict[] = [];
  for (const phase of plan.phases) {
    const selected = selectCriticalSteps(phase);
    for (const step of phase.steps) {
      if (!(step.taskCritical ?? selected.has(step.id))) continue;
      const traceStep = traced.get(step.id);
      const verdict = traceStep ? traceStepVerdict(traceStep) : "unverifiable";
      const noCheapProbe =
        verdict === "unverifiable" &&
        !step.outputCapture &&
        deriveElementProbe(step, traceStep, traceStep?.locationId) === null;
      verdicts.push({
        phaseId: phase.id,
        stepId: step.id,
        action: step.action,
        verdict,
        hasDerivedProbe: !!step.outputCapture?.derived,
        waived: waived.has(step.id),
        noCheapProbe,
      });
    }
  }
  return verdicts;
}

const idsOf = (step: TraceStep) => ({ phaseId: step.phaseId, stepId: step.stepId, action: step.action });

export function evaluateDistillGate(trace: RunTrace, options: GateOptions = {}): DistillGate {
  const policy = options.policy ?? "standard";
  const waived = new Set(options.waivedStepIds ?? []);
  const critical = criticalVerdicts(trace, options.plan, waived);
  const reasons: string[] = [];
  const count = (test: (step: TraceStep) => boolean) => trace.steps.filter(test).length;
  if (trace.outcome !== "completed") reasons.push(GATE_TEXTS.incomplete);
  const failed = count((step) => !step.success);
  if (failed > 0) reasons.push(GATE_TEXTS.failed(failed));
  const repaired = count((step) => step.repaired === true);
  if (repaired > 0) reasons.push(GATE_TEXTS.repaired(repaired));
  const checksFailed = count((step) => traceStepVerdict(step) === "failed");
  if (checksFailed > 0) reasons.push(GATE_TEXTS.checksFailed(checksFailed));
  if (policy !== "lenient") {
    const unverified = critical.filter((entry) => entry.verdict === "unverifiable" && !entry.waived).length;
    if (unverified > 0) reasons.push(GATE_TEXTS.unverified(unverified, policy));
  }
  return { ok: reasons.length === 0, reasons, criticalVerdicts: critical, policy };
}
