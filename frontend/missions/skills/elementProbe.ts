// A cheap check for a step the run could not verify: an element-state probe of the anchor the
// step acted on, or of the element that appeared after it, or of the location's most-seen element.

import type { JsonObject, MissionStep, OutputCapture, PlanElementDescriptor } from "../../plan/planTypes";
import { isPlainObject, isText } from "../../plan/planTypes";
import type { TraceStep } from "../../plan/run";
import { isUsableIdentity } from "./elementIdentity";
import type { SkillWorldModel } from "./skillWorld";

function anchorOf(param: unknown, traced: JsonObject | undefined): PlanElementDescriptor | undefined {
  if (isPlainObject(param)) return param as PlanElementDescriptor;
  return traced ? (traced as PlanElementDescriptor) : undefined;
}

function mostSeenElement(world: SkillWorldModel, locationId: string): PlanElementDescriptor | undefined {
  const elements = world.locationElements(locationId);
  let pool = elements.filter((e) => !!e.automationId);
  if (pool.length === 0) pool = elements.filter((e) => !!e.name);
  if (pool.length === 0) return undefined;
  const best = pool.reduce((a, b) => (b.seenCount > a.seenCount ? b : a));
  const identity: PlanElementDescriptor = {};
  for (const key of ["automationId", "name", "controlType", "frameworkId"] as const)
    if (best[key]) identity[key] = best[key];
  return identity;
}

export function deriveElementProbe(
  step: MissionStep,
  traceStep: TraceStep | undefined,
  locationId: string | undefined,
  world?: SkillWorldModel,
): OutputCapture | null {
  const windowId = isText(step.params.windowId) ? step.params.windowId : traceStep?.resolvedWindowId;
  const anchor = anchorOf(step.params.elementAnchor, traceStep?.elementAnchor);
  const post = anchorOf(step.params.postElementAnchor, traceStep?.postElementAnchor);
  let probed: PlanElementDescriptor | undefined;
  let appearedAfter: PlanElementDescriptor | undefined;
  if (isUsableIdentity(post)) {
    probed = isUsableIdentity(anchor) ? anchor : post;
    appearedAfter = post;
  } else if (isUsableIdentity(anchor)) probed = anchor;
  else if (locationId && world) probed = mostSeenElement(world, locationId);
  if (!probed) return null;
  const elementProbe: NonNullable<OutputCapture["elementProbe"]> = {
    anchor: structuredClone(probed),
    expect: "visible",
  };
  if (windowId) elementProbe.windowId = windowId;
  if (appearedAfter) elementProbe.appearedAfter = structuredClone(appearedAfter);
  return { method: "element_state", format: "text", storageKey: `verify_${step.id}`, derived: true, elementProbe };
}
