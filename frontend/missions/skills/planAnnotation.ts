// The plan of a skill as its baseline run saw it: resolved windows, learned waits, task-critical
// flags, cheap probes for what the run could not verify, step checks from the screens it left,
// and one provenance entry per step.

import type { MissionStep, MultiWindowMissionPlan } from "../../plan/planTypes";
import { isText } from "../../plan/planTypes";
import type { RunTrace, TraceStep } from "../../plan/run";
import { traceStepVerdict } from "../engine/verification/traceStepVerdict";
import { selectCriticalSteps } from "./criticalSteps";
import { traceStepsById } from "./distillGate";
import { deriveElementProbe } from "./elementProbe";
import type { SkillProvenance } from "./skillTypes";
import type { SkillWorldModel } from "./skillWorld";
import { verifySpecFromPostState } from "./postStateChecks";

export interface AnnotatedPlan {
  plan: MultiWindowMissionPlan;
  provenance: SkillProvenance[];
  /** Steps whose step check came from the baseline's post-state (holding its literals). */
  derivedVerifyStepIds: Set<string>;
}

const WAIT_ACTIONS: ReadonlySet<string> = new Set(["wait", "sleep"]);

function placeOf(step: MissionStep, traceStep: TraceStep | undefined, world: SkillWorldModel | undefined) {
  const windowId = traceStep?.resolvedWindowId || (isText(step.params.windowId) ? step.params.windowId : undefined);
  let locationId = traceStep?.locationId;
  let programId: string | undefined;
  if (world && windowId) {
    locationId ??= world.findLocationByLastNativeWindowId(windowId)?.id;
    programId = world.getAnchorForNativeWindowId(windowId).program?.id;
  }
  if (world && !programId && locationId) programId = world.getEntitiesForLocation(locationId).program?.id;
  return { windowId, locationId, programId };
}

function annotateStep(
  step: MissionStep,
  critical: boolean,
  traceStep: TraceStep | undefined,
  world: SkillWorldModel | undefined,
  entry: SkillProvenance,
): boolean {
  if (critical) {
    step.taskCritical = true;
    entry.taskCritical = true;
  }
  const { windowId, locationId, programId } = placeOf(step, traceStep, world);
  if (windowId) step.params.windowId = windowId;
  if (locationId) entry.locationId = locationId;
  if (world && programId && WAIT_ACTIONS.has(step.action.trim().toLowerCase())) {
    const ms = world.getReadinessWaitMs(programId);
    step.params.ms = ms;
    if (typeof step.params.duration === "number") step.params.duration = ms;
    entry.learnedWaitMs = ms;
  }
  if (windowId) entry.resolutionMethod = windowId.startsWith("native_") && locationId ? "dwm_fingerprint" : "exact_id";
  if (critical && !step.outputCapture && entry.baselineVerdict === "unverifiable") {
    const probe = deriveElementProbe(step, traceStep, locationId, world);
    if (probe) {
      step.outputCapture = probe;
      entry.derivedProbe = true;
    }
  }
  if (step.verify || !traceStep?.postState) return false;
  const spec = verifySpecFromPostState(step, traceStep.postState);
  if (spec) step.verify = spec;
  return spec !== null;
}

export function annotatePlanForSkill(
  plan: MultiWindowMissionPlan,
  trace: RunTrace,
  world?: SkillWorldModel,
): AnnotatedPlan {
  const copy = structuredClone(plan);
  const traced = traceStepsById(trace);
  const provenance: SkillProvenance[] = [];
  const derivedVerifyStepIds = new Set<string>();
  for (const phase of copy.phases) {
    const critical = selectCriticalSteps(phase);
    for (const step of phase.steps) {
      const traceStep = traced.get(step.id);
      const entry: SkillProvenance = {
        stepId: step.id,
        phaseId: phase.id,
        baselineSuccess: traceStep?.success ?? false,
        baselineVerdict: traceStep ? traceStepVerdict(traceStep) : "unverifiable",
      };
      if (annotateStep(step, critical.has(step.id), traceStep, world, entry)) derivedVerifyStepIds.add(step.id);
      provenance.push(entry);
    }
  }
  return { plan: copy, provenance, derivedVerifyStepIds };
}
