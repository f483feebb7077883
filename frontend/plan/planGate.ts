// Checks and carries that sit between a plan's producer and the engine.

import { isEnvironmentTargetWithoutId } from "./executionTarget";
import { isPlainObject, type ExecutionTarget, type MultiWindowMissionPlan } from "./planTypes";

function phasesOf(plan: unknown): unknown[] {
  return isPlainObject(plan) && Array.isArray(plan.phases) ? plan.phases : [];
}

function stepsOf(phase: unknown): unknown[] {
  return isPlainObject(phase) && Array.isArray(phase.steps) ? phase.steps : [];
}

function targetOf(record: unknown): unknown {
  return isPlainObject(record) ? record.executionTarget : undefined;
}

/**
 * Throws when the plan would run nothing at all, or names a Private Workspace without saying which one
 * (running such a plan on the desktop instead would surprise the user). A phase without steps
 * passes while another phase has some: its capture still runs when the phase ends.
 */
export function assertPlanRunnable(plan: unknown, who: string): void {
  const phases = phasesOf(plan);
  const stepCount = phases.reduce<number>((sum, phase) => sum + stepsOf(phase).length, 0);
  if (phases.length === 0 || stepCount === 0) {
    throw new Error(
      `${who} returned an empty plan (${phases.length} phase(s), ${stepCount} step(s) — nothing would run).`,
    );
  }
  const places: string[] = [];
  if (isPlainObject(plan) && isEnvironmentTargetWithoutId(plan.defaultExecutionTarget)) places.push("plan default");
  phases.forEach((phase, i) => {
    if (isEnvironmentTargetWithoutId(targetOf(phase))) places.push(`phase ${i + 1}`);
    stepsOf(phase).forEach((step, h) => {
      if (isEnvironmentTargetWithoutId(targetOf(step))) places.push(`phase ${i + 1} step ${h + 1}`);
    });
  });
  if (places.length > 0) {
    throw new Error(
      `missing_environment_target: ${who} targets a Private Workspace but names no workspace id (` +
        `${places.slice(0, 4).join(", ")}). The plan was rejected rather than silently run on your desktop.`,
    );
  }
}

function copyTarget(target: ExecutionTarget): ExecutionTarget {
  return { ...target };
}

/**
 * Takes over the targets of `previous` wherever `next` dropped them (matched by phase id and step id),
 * so a model rewrite cannot move a workspace plan onto the desktop. Answers `next`, changed in place.
 */
export function carryExecutionTargets(
  previous: MultiWindowMissionPlan,
  next: MultiWindowMissionPlan,
): MultiWindowMissionPlan {
  if (!next.defaultExecutionTarget && previous.defaultExecutionTarget) {
    next.defaultExecutionTarget = copyTarget(previous.defaultExecutionTarget);
  }
  const phaseTargets = new Map<string, ExecutionTarget>();
  const stepTargets = new Map<string, ExecutionTarget>();
  for (const phase of previous.phases ?? []) {
    if (phase.executionTarget) phaseTargets.set(phase.id, phase.executionTarget);
    for (const step of phase.steps ?? []) if (step.executionTarget) stepTargets.set(step.id, step.executionTarget);
  }
  for (const phase of next.phases ?? []) {
    const phaseTarget = phaseTargets.get(phase.id);
    if (!phase.executionTarget && phaseTarget) phase.executionTarget = copyTarget(phaseTarget);
    for (const step of phase.steps ?? []) {
      const stepTarget = stepTargets.get(step.id);
      if (!step.executionTarget && stepTarget) step.executionTarget = copyTarget(stepTarget);
    }
  }
  return next;
}

const PROMPT_PRETTY_LIMIT = 24000;

/** The plan as prompt text: indented while that stays small, else compact. */
export function planJsonForPrompt(plan: unknown): string {
  const pretty = JSON.stringify(plan, null, 2);
  return pretty.length <= PROMPT_PRETTY_LIMIT ? pretty : JSON.stringify(plan);
}
