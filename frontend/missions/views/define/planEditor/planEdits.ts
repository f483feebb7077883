// The editor's changes to a plan. Each answers a new plan (the input is never changed) with the
// label its commit carries, or the notice that refuses it.

import { ENGINE_ONLY_PARAM_PREFIX } from "../../../../plan/engineOnlyParams";
import type {
  FailurePolicy,
  MissionPhase,
  MissionStep,
  MultiWindowMissionPlan,
  TargetApplication,
} from "../../../../plan/planTypes";
import { catalogueEntry } from "./actionCatalogue";
import { type IdSource, newId, planIds, systemIdSource } from "./planIds";

export type EditResult =
  { ok: true; plan: MultiWindowMissionPlan; label: string; notice?: string } | { ok: false; notice: string };

export const ENGINE_KEY_REFUSED = "Keys starting with __ are set by the runtime only.";
export const ONLY_PHASE_REFUSED = "A plan needs at least one phase — edit this one instead of deleting it.";

export function emptyPhaseNotice(label: string): string {
  return `"${label}" has no steps now — add or record one, or delete the phase.`;
}

export function isEngineOnlyKey(key: string): boolean {
  return key.startsWith(ENGINE_ONLY_PARAM_PREFIX);
}

/** A step's position: phase index and step index. */
export interface StepAt {
  phase: number;
  step: number;
}

function edit(
  plan: MultiWindowMissionPlan,
  label: string,
  change: (draft: MultiWindowMissionPlan) => string | void,
): EditResult {
  const draft = structuredClone(plan);
  const notice = change(draft);
  return notice ? { ok: true, plan: draft, label, notice } : { ok: true, plan: draft, label };
}

function stepOf(plan: MultiWindowMissionPlan, at: StepAt): MissionStep {
  const step = plan.phases[at.phase]?.steps[at.step];
  if (!step) throw new Error(`No step at phase ${at.phase + 1}, step ${at.step + 1}`);
  return step;
}

function blankStep(taken: Set<string>, ids: IdSource): MissionStep {
  return { id: newId("step_", taken, ids), action: "wait", params: { duration: 1000 } };
}

/** Keeps the params and adds the new action's defaults for keys it lacks. */
export function changeAction(plan: MultiWindowMissionPlan, at: StepAt, action: string): EditResult {
  const name = action.trim();
  if (!name) return { ok: false, notice: "An action needs a name." };
  return edit(plan, `Change action to ${name}`, (draft) => {
    const step = stepOf(draft, at);
    step.action = name;
    const defaults = catalogueEntry(name)?.defaults() ?? {};
    for (const [key, value] of Object.entries(defaults)) if (!Object.hasOwn(step.params, key)) step.params[key] = value;
  });
}

export function setParam(plan: MultiWindowMissionPlan, at: StepAt, key: string, value: unknown): EditResult {
  if (isEngineOnlyKey(key)) return { ok: false, notice: ENGINE_KEY_REFUSED };
  return edit(plan, `Edit ${key}`, (draft) => {
    stepOf(draft, at).params[key] = value;
  });
}

const ZERO_START = /(ms|timeout|timeoutms|duration|amount|delay)$/i;

/** Keys named for a time or an amount start at 0, others empty. */
export function newParamValue(key: string): number | string {
  return ZERO_START.test(key) ? 0 : "";
}

export function addParam(plan: MultiWindowMissionPlan, at: StepAt, key: string): EditResult {
  const name = key.trim();
  if (!name) return { ok: false, notice: "A param needs a name." };
  if (isEngineOnlyKey(name)) return { ok: false, notice: ENGINE_KEY_REFUSED };
  if (Object.hasOwn(stepOf(plan, at).params, name)) return { ok: false, notice: `The step already has ${name}.` };
  return edit(plan, `Add param ${name}`, (draft) => {
    stepOf(draft, at).params[name] = newParamValue(name);
  });
}

export function removeParam(plan: MultiWindowMissionPlan, at: StepAt, key: string): EditResult {
  return edit(plan, `Remove ${key}`, (draft) => {
    delete stepOf(draft, at).params[key];
  });
}

/** The step's fields replaced by `fields`; it keeps its id. */
export function replaceStep(plan: MultiWindowMissionPlan, at: StepAt, fields: Omit<MissionStep, "id">): EditResult {
  return edit(plan, "Edit step JSON", (draft) => {
    const id = stepOf(draft, at).id;
    draft.phases[at.phase].steps[at.step] = { ...structuredClone(fields), id };
  });
}

/** A one-second wait after `after` (-1: first). */
export function insertBlankStep(
  plan: MultiWindowMissionPlan,
  phase: number,
  after: number,
  label = "Insert blank step after",
  ids: IdSource = systemIdSource,
): EditResult {
  return edit(plan, label, (draft) => {
    draft.phases[phase].steps.splice(after + 1, 0, blankStep(planIds(draft), ids));
  });
}

export function duplicateStep(plan: MultiWindowMissionPlan, at: StepAt, ids: IdSource = systemIdSource): EditResult {
  return edit(plan, "Duplicate step", (draft) => {
    const copy = structuredClone(stepOf(draft, at));
    copy.id = newId("step_", planIds(draft), ids);
    draft.phases[at.phase].steps.splice(at.step + 1, 0, copy);
  });
}

function move<T>(list: T[], from: number, to: number): boolean {
  if (to < 0 || to >= list.length) return false;
  const [item] = list.splice(from, 1);
  list.splice(to, 0, item);
  return true;
}

export function moveStep(plan: MultiWindowMissionPlan, at: StepAt, delta: -1 | 1): EditResult {
  const steps = plan.phases[at.phase]?.steps ?? [];
  const to = at.step + delta;
  if (to < 0 || to >= steps.length) return { ok: false, notice: "The step cannot move further." };
  return edit(plan, delta < 0 ? "Move step up" : "Move step down", (draft) => {
    move(draft.phases[at.phase].steps, at.step, to);
  });
}

export function deleteStep(plan: MultiWindowMissionPlan, at: StepAt): EditResult {
  return edit(plan, "Delete step", (draft) => {
    const phase = draft.phases[at.phase];
    phase.steps.splice(at.step, 1);
    if (phase.steps.length === 0) return emptyPhaseNotice(phase.label);
  });
}

function inheritedPhase(source: MissionPhase | undefined, label: string, taken: Set<string>, ids: IdSource) {
  const target: TargetApplication = source
    ? structuredClone(source.targetApplication)
    : { type: "any_matching", value: "any" };
  const phase: MissionPhase = {
    id: newId("phase_", taken, ids),
    label,
    targetApplication: target,
    failurePolicy: source?.failurePolicy ?? "retry",
    steps: [blankStep(taken, ids)],
  };
  if (source?.executionTarget) phase.executionTarget = structuredClone(source.executionTarget);
  return phase;
}

/** A new phase after `after` with its target application, policy and target, holding a blank step. */
export function addPhase(plan: MultiWindowMissionPlan, after: number, ids: IdSource = systemIdSource): EditResult {
  return edit(plan, "Add phase", (draft) => {
    const label = `New phase ${draft.phases.length + 1}`;
    draft.phases.splice(after + 1, 0, inheritedPhase(draft.phases[after], label, planIds(draft), ids));
  });
}

export function duplicatePhase(
  plan: MultiWindowMissionPlan,
  index: number,
  ids: IdSource = systemIdSource,
): EditResult {
  return edit(plan, "Duplicate phase", (draft) => {
    const taken = planIds(draft);
    const copy = structuredClone(draft.phases[index]);
    copy.id = newId("phase_", taken, ids);
    copy.label = `${copy.label} (copy)`;
    for (const step of copy.steps) step.id = newId("step_", taken, ids);
    draft.phases.splice(index + 1, 0, copy);
  });
}

export function movePhase(plan: MultiWindowMissionPlan, index: number, delta: -1 | 1): EditResult {
  const to = index + delta;
  if (to < 0 || to >= plan.phases.length) return { ok: false, notice: "The phase cannot move further." };
  return edit(plan, delta < 0 ? "Move phase up" : "Move phase down", (draft) => {
    move(draft.phases, index, to);
  });
}

export function deletePhase(plan: MultiWindowMissionPlan, index: number): EditResult {
  if (plan.phases.length <= 1) return { ok: false, notice: ONLY_PHASE_REFUSED };
  return edit(plan, "Delete phase", (draft) => {
    draft.phases.splice(index, 1);
  });
}

export function renamePhase(plan: MultiWindowMissionPlan, index: number, label: string): EditResult {
  const text = label.trim();
  if (!text) return { ok: false, notice: "A phase needs a label." };
  return edit(plan, "Rename phase", (draft) => {
    draft.phases[index].label = text;
  });
}

export function setFailurePolicy(plan: MultiWindowMissionPlan, index: number, policy: FailurePolicy): EditResult {
  return edit(plan, `Set failure policy to ${policy}`, (draft) => {
    draft.phases[index].failurePolicy = policy;
  });
}

export function toggleApprovalGate(plan: MultiWindowMissionPlan, index: number): EditResult {
  const gated = plan.phases[index]?.requiresApproval === true;
  return edit(plan, gated ? "Remove approval gate" : "Require approval", (draft) => {
    if (gated) delete draft.phases[index].requiresApproval;
    else draft.phases[index].requiresApproval = true;
  });
}

export function setTargetAppValue(plan: MultiWindowMissionPlan, index: number, value: string): EditResult {
  return edit(plan, "Change target app", (draft) => {
    draft.phases[index].targetApplication.value = value;
  });
}
