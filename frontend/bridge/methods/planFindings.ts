// Which steps of a plan need the user before the run starts: the consequence classifier, then the
// key-chord rule for keys steps it let pass. Where every send asks (below the autonomous tier), a
// bare Enter and typed line breaks count too, since native typing presses Enter for them.

import { hasLineBreak as hasTypedLineBreak } from "../../desktop/dispatchGate";
import { bareEnterFinding, keyChordFinding, type KeyFinding } from "../../missions/keyChords";
import { classifyConsequence } from "../../plan/consequenceClassifier";
import { isPlainObject, type PlanElementDescriptor } from "../../plan/planTypes";
import { CHECKED_AT_RUN, checkedAtRun, type UnreadableTarget } from "../../missions/targetJudgement";
import { resolveStepAction, typedTextOf } from "../../desktop/actionParams";
import type { AgentTier } from "../agentSessions";
import type { Finding } from "../approvalGate";

export interface StepFinding extends Finding {
  phaseIndex: number;
  stepIndex: number;
  stepId: string;
  action: string;
}

export const TYPED_ENTER_FINDING: KeyFinding = {
  category: "submit",
  reason: "typed line breaks press Enter, which sends or submits in many apps",
};

/** Every send asks below the autonomous tier. */
export function everySendAsks(tier: AgentTier): boolean {
  return tier !== "autonomous";
}

/** Below the autonomous tier a target that cannot be read asks the user. */
export function unreadableFor(tier: AgentTier): UnreadableTarget {
  return everySendAsks(tier) ? "asks" : "passes";
}

export function hasLineBreak(text: unknown): boolean {
  return typeof text === "string" && hasTypedLineBreak(text);
}

/** The finding for a keys value: the chord rule, and a bare Enter where every send asks. */
export function keysFinding(keys: unknown, tier: AgentTier): KeyFinding | null {
  return keyChordFinding(keys) ?? (everySendAsks(tier) ? bareEnterFinding(keys) : null);
}

/** The step judged as the dispatcher will run it: its action after aliases, `params.type` and shortcuts. */
function stepFinding(stepAction: string, stepParams: Record<string, unknown>, tier: AgentTier): Finding | null {
  const { action, params } = resolveStepAction(stepAction, stepParams);
  const anchor = isPlainObject(params.elementAnchor) ? (params.elementAnchor as PlanElementDescriptor) : undefined;
  const result = classifyConsequence({ actionType: action, params, elementAnchor: anchor });
  if (result.consequential && result.category) return { category: result.category, reason: result.reason ?? "" };
  if (action === "keys") return keysFinding(params.keys, tier);
  if (action === "type" && everySendAsks(tier) && hasLineBreak(typedTextOf(params))) return TYPED_ENTER_FINDING;
  return null;
}

/** Steps whose target is read only when they run; a plan check lists them so the agent knows. */
function atRunFinding(action: string, params: Record<string, unknown>): Finding | null {
  return checkedAtRun(action, params) ? CHECKED_AT_RUN : null;
}

/** The findings a run's start gates on. */
export function planFindings(plan: unknown, tier: AgentTier): StepFinding[] {
  return findingsOf(plan, (action, params) => stepFinding(action, params, tier));
}

/** What plan.validate and plan.compile list: the gate's findings, and the steps checked when they run. */
export function validationFindings(plan: unknown, tier: AgentTier): StepFinding[] {
  return findingsOf(plan, (action, params) => stepFinding(action, params, tier) ?? atRunFinding(action, params));
}

function findingsOf(
  plan: unknown,
  judge: (action: string, params: Record<string, unknown>) => Finding | null,
): StepFinding[] {
  const findings: StepFinding[] = [];
  const phases = isPlainObject(plan) && Array.isArray(plan.phases) ? plan.phases : [];
  phases.forEach((phase: unknown, phaseIndex: number) => {
    const steps = isPlainObject(phase) && Array.isArray(phase.steps) ? phase.steps : [];
    steps.forEach((step: unknown, stepIndex: number) => {
      if (!isPlainObject(step)) return;
      const action = typeof step.action === "string" ? step.action.toLowerCase() : "";
      const params = isPlainObject(step.params) ? step.params : {};
      const finding = judge(action, params);
      if (finding)
        findings.push({
          phaseIndex,
          stepIndex,
          stepId: typeof step.id === "string" ? step.id : "",
          action,
          ...finding,
        });
    });
  });
  return findings;
}

/** The findings a run's approval lists, one per flagged step, with its place (1-based). */
export function runGateFindings(findings: readonly StepFinding[]): Finding[] {
  return findings.map((f) => ({
    category: f.category,
    reason: `phase ${f.phaseIndex + 1} step ${f.stepIndex + 1} (${f.action}): ${f.reason}`,
  }));
}

export function runGateSummary(kind: "skill" | "plan", name: string, count: number): string {
  return `run ${kind} “${name}” (${count} consequential ${count === 1 ? "step" : "steps"})`;
}
