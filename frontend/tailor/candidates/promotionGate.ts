// Whether a candidate may become a skill, a schedule or a queued mission: its windows bound, its
// plan valid, tried once, and backed by evidence as far as the verification policy asks.

import { allBound } from "./candidateSurfaces";
import type { MissionCandidate, PromotionGate } from "./candidateTypes";

const REQUIRED_RATIO: Record<string, number> = { strict: 0.8, lenient: 0 };
const DEFAULT_REQUIRED_RATIO = 0.5;

export function requiredEvidenceRatioForPolicy(policy: string | undefined): number {
  return policy !== undefined && Object.hasOwn(REQUIRED_RATIO, policy)
    ? REQUIRED_RATIO[policy]
    : DEFAULT_REQUIRED_RATIO;
}

const percent = (ratio: number) => Math.round(ratio * 100);

export function evaluatePromotionGate(input: {
  candidate: MissionCandidate;
  planValid: boolean;
  requiredEvidenceRatio: number;
}): PromotionGate {
  const { candidate, planValid, requiredEvidenceRatio } = input;
  const reasons: string[] = [];
  if (candidate.surfaces.length > 0 && !allBound(candidate.surfaces))
    reasons.push("every surface must be bound to a window");
  if (!planValid) reasons.push("the compiled plan must pass validation");
  const walked = candidate.walkedAt !== undefined || candidate.readiness === "walked";
  if (!walked && candidate.dryRunPassedAt === undefined) reasons.push("walk it once or run a passing dry run");
  if (candidate.evidenceStepRatio < requiredEvidenceRatio)
    reasons.push(
      `${percent(candidate.evidenceStepRatio)}% of steps are evidence-backed; the active verification policy ` +
        `expects ${percent(requiredEvidenceRatio)}%`,
    );
  return { ok: reasons.length === 0, reasons };
}
