// The badges of a step row, from the step, its phase and the last run's trace.

import { effectiveExecutionTarget } from "../../../../plan/executionTarget";
import { stepParamIssue } from "../../../../plan/paramValidation";
import type { MissionPhase, MissionStep, MultiWindowMissionPlan } from "../../../../plan/planTypes";
import type { TraceStep } from "../../../../plan/run";

export interface StepBadge {
  text: string;
  title?: string;
  tone: "info" | "warn" | "error";
}

/** The runnability reason without its leading "<action> requires ". */
export function needsReason(step: MissionStep): string | undefined {
  const reason = stepParamIssue(step.action, step.params);
  if (reason === undefined) return undefined;
  const prefix = `${step.action.trim().toLowerCase()} requires `;
  return reason.startsWith(prefix) ? reason.slice(prefix.length) : reason;
}

function targetText(target: { kind: string; environmentId?: string }): string {
  return target.kind === "environment" ? `workspace ${target.environmentId ?? ""}`.trim() : "host";
}

export function stepBadges(
  plan: MultiWindowMissionPlan,
  phase: MissionPhase,
  step: MissionStep,
  trace: TraceStep | undefined,
): StepBadge[] {
  const badges: StepBadge[] = [];
  if (step.action === "host_bridge") badges.push({ text: "host bridge", tone: "info" });
  if (step.executionTarget) {
    const own = targetText(step.executionTarget);
    const phaseTarget = targetText(effectiveExecutionTarget(plan, phase, undefined));
    if (own !== phaseTarget) badges.push({ text: own, tone: "info" });
  }
  if (trace?.execution?.foregroundTakeover) badges.push({ text: "took foreground", tone: "info" });
  if (trace?.repaired) badges.push({ text: "self-repaired", tone: "info" });
  if (trace && !trace.success) badges.push({ text: "failed", tone: "error" });
  const reason = needsReason(step);
  if (reason !== undefined)
    badges.push({ text: `needs: ${reason}`, title: `This step cannot run as-is: ${reason}`, tone: "warn" });
  return badges;
}
