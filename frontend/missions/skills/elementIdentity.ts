// Which element descriptions a check or a probe can find again.

import type { PlanElementDescriptor } from "../../plan/planTypes";

type Identity = { automationId?: unknown; name?: unknown; controlType?: unknown } | null | undefined;

const present = (value: unknown): value is string => typeof value === "string" && value !== "";

/** Carries at least one of automationId, name, controlType. */
export function isUsableIdentity(identity: Identity): boolean {
  return !!identity && (present(identity.automationId) || present(identity.name) || present(identity.controlType));
}

/** Found again by automationId, or by name together with controlType. */
export function isAddressableIdentity(identity: Identity): boolean {
  return !!identity && (present(identity.automationId) || (present(identity.name) && present(identity.controlType)));
}

/** {automationId} when there is one, else {name, controlType}. */
export function checkTarget(identity: NonNullable<Identity>): PlanElementDescriptor {
  if (present(identity.automationId)) return { automationId: identity.automationId };
  const target: PlanElementDescriptor = {};
  if (present(identity.name)) target.name = identity.name;
  if (present(identity.controlType)) target.controlType = identity.controlType;
  return target;
}
