// The values of a plan's masked type steps, held for one plan at a time and in memory only. The
// plan, its attempt copies, the trace, repair requests and the log keep a masked step's text empty;
// the value is written only into the params handed to the desktop service or a driver.

import { canonicalStepAction } from "../../plan/actionVocabulary";
import type { MissionStep } from "../../plan/planTypes";

/** A type step whose text is masked behind a secret reference. */
export function isMaskedTypeStep(step: MissionStep): boolean {
  return canonicalStepAction(step.action) === "type" && step.params.masked === true;
}

export class RunSecrets {
  private planId: string | null = null;
  private values = new Map<string, string>();

  /** Replaces whatever was held: only this plan's values are kept, and only non-empty texts. */
  set(planId: string, values: Readonly<Record<string, string>>): void {
    this.clear();
    if (typeof planId !== "string" || planId === "") return;
    this.planId = planId;
    for (const [ref, value] of Object.entries(values ?? {}))
      if (typeof value === "string" && value !== "") this.values.set(ref, value);
  }

  /** A plan with another id drops the values; reloading the same plan keeps them. */
  planLoaded(planId: string): void {
    if (planId !== this.planId) this.clear();
  }

  clear(): void {
    this.planId = null;
    this.values = new Map();
  }

  /** The value held for a masked step of this plan. */
  valueFor(planId: string, step: MissionStep): string | undefined {
    if (planId !== this.planId || !isMaskedTypeStep(step)) return undefined;
    const ref = step.params.secretRef;
    return typeof ref === "string" ? this.values.get(ref) : undefined;
  }

  /**
   * A masked step with an empty text and no value held: typing it would type nothing, so the user
   * types it instead.
   */
  needsTakeover(planId: string, step: MissionStep): boolean {
    if (!isMaskedTypeStep(step)) return false;
    const text = step.params.text;
    if (typeof text === "string" && text !== "") return false;
    return this.valueFor(planId, step) === undefined;
  }

  /** The step as the desktop service or a driver receives it: a copy with the value filled. */
  filled(planId: string, step: MissionStep): MissionStep {
    const value = this.valueFor(planId, step);
    if (value === undefined) return step;
    return { ...step, params: { ...step.params, text: value } };
  }
}
