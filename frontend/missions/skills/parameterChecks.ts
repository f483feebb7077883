// A literal that becomes a parameter takes the plan's checks along: every check of every step,
// in every member (the expected text, the target's name or automation id, the allowed
// fingerprints) and the derived element probes. Where the literal stands whole it becomes the
// placeholder, filled at run time like the params; a check that expected what the literal led to
// (the host and path of a navigation) cannot follow a new value and is dropped, and so is one that
// holds the literal in a form the placeholder cannot take (another case of "ß"). Checks are
// compared lower-cased, so a case-blind rewrite keeps their meaning. A secret's value is put into
// no check at all: a check or probe that holds it in any case, anywhere in its texts, goes.

import type { MissionStep, MultiWindowMissionPlan, OutputCapture, Postcondition } from "../../plan/planTypes";
import { isPlainObject } from "../../plan/planTypes";
import { hostAndPath } from "./postStateChecks";
import { foldText, secretMatcher, someText } from "./secretText";

export const placeholderOf = (id: string) => `\${${id}}`;

/** How the checks of a plan follow a literal bound to `${id}`. */
export interface BoundLiteral {
  id: string;
  literal: string;
  /** A secret's value is never put into a check (checks are written to the verdict log): its checks go. */
  secret?: boolean;
}

/** Members that name what a check is, never a text the run saw. */
const CHECK_VOCABULARY: ReadonlySet<string> = new Set(["kind", "stability", "controlType", "useStepAnchor"]);
const PROBE_VOCABULARY: ReadonlySet<string> = new Set(["expect", "controlType", "frameworkId"]);

const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

/** The literal where it stands as a whole inside a longer text: not inside a word or number. */
const standingLiteral = (literal: string, flags: string) =>
  new RegExp(`(?<![\\p{L}\\p{N}])${escapeRegExp(literal)}(?![\\p{L}\\p{N}])`, flags);

/** Whether a text still holds the literal standing whole, in any case. */
function standsIn(literal: string): (text: string) => boolean {
  const pattern = standingLiteral(foldText(literal), "u");
  return (text) => pattern.test(foldText(text));
}

/** A copy with every string member outside `skip` rewritten (objects and lists at any depth). */
function mapTexts(value: unknown, rewrite: (text: string) => string, skip: ReadonlySet<string>): unknown {
  if (typeof value === "string") return rewrite(value);
  if (Array.isArray(value)) return value.map((member) => mapTexts(member, rewrite, skip));
  if (!isPlainObject(value)) return value;
  return Object.fromEntries(
    Object.entries(value).map(([key, member]) => [key, skip.has(key) ? member : mapTexts(member, rewrite, skip)]),
  );
}

/** A check with its texts rewritten (not the members that say what kind of check it is). */
export const mapCheckTexts = (check: Postcondition, rewrite: (text: string) => string) =>
  mapTexts(check, rewrite, CHECK_VOCABULARY) as Postcondition;
export const checkHoldsText = (check: Postcondition, test: (text: string) => boolean) =>
  someText(check, test, CHECK_VOCABULARY);

type ElementProbe = NonNullable<OutputCapture["elementProbe"]>;
export const mapProbeTexts = (probe: ElementProbe, rewrite: (text: string) => string) =>
  mapTexts(probe, rewrite, PROBE_VOCABULARY) as ElementProbe;
export const probeHoldsText = (probe: ElementProbe, test: (text: string) => boolean) =>
  someText(probe, test, PROBE_VOCABULARY);

interface Follower {
  /** The record with the literal made the placeholder, or null when it cannot hold the new value. */
  follow<T>(record: T, skip: ReadonlySet<string>, caseBlind: boolean): T | null;
}

const UNMOVED: Follower = { follow: (record) => record };

function followerOf(bound: BoundLiteral): Follower {
  const literal = bound.literal.trim();
  if (literal === "") return UNMOVED;
  if (bound.secret) {
    const holds = secretMatcher(literal);
    return holds ? { follow: (record, skip) => (someText(record, holds, skip) ? null : record) } : UNMOVED;
  }
  const placeholder = placeholderOf(bound.id);
  const stands = standsIn(literal);
  return {
    follow: (record, skip, caseBlind) => {
      const pattern = standingLiteral(literal, caseBlind ? "giu" : "gu");
      const moved = mapTexts(record, (text) => text.replace(pattern, () => placeholder), skip);
      return someText(moved, stands, skip) ? null : (moved as typeof record);
    },
  };
}

function followChecks(step: MissionStep, follower: Follower, derived: string | null): void {
  const spec = step.verify;
  if (!spec || !Array.isArray(spec.postconditions)) return;
  spec.postconditions = spec.postconditions.flatMap((check): Postcondition[] => {
    // Entries that are no check at all (null, a number) check nothing and go.
    if (!isPlainObject(check)) return [];
    if (derived !== null && typeof check.expected === "string" && check.expected.trim() === derived) return [];
    const followed = follower.follow(check, CHECK_VOCABULARY, true);
    return followed ? [followed] : [];
  });
  if (spec.postconditions.length === 0) delete step.verify;
}

/** A derived element probe follows too; probes match names as written, so only the same case follows. */
function followProbe(step: MissionStep, follower: Follower): boolean {
  const capture = step.outputCapture as OutputCapture | undefined;
  if (!capture?.derived || !capture.elementProbe) return false;
  const followed = follower.follow(capture.elementProbe, PROBE_VOCABULARY, false);
  if (followed) {
    step.outputCapture = { ...capture, elementProbe: followed };
    return false;
  }
  delete step.outputCapture;
  return true;
}

function isNavigate(step: Pick<MissionStep, "action">): boolean {
  return step.action.trim().toLowerCase() === "navigate";
}

/** One step's checks and probe; the source step's navigation also drops the check on where it led. */
function followStep(step: MissionStep, bound: BoundLiteral, isSource: boolean): boolean {
  const derived = isSource && isNavigate(step) ? hostAndPath(bound.literal) : null;
  const follower = followerOf(bound);
  followChecks(step, follower, derived);
  return followProbe(step, follower);
}

/**
 * Rewrites, in place, the checks of every step of `plan` that held the bound literal. Answers the
 * ids of the steps whose derived probe went.
 */
export function planChecksFollowParameter(
  plan: MultiWindowMissionPlan,
  bound: BoundLiteral,
  source: { stepId: string },
): Set<string> {
  const droppedProbes = new Set<string>();
  for (const phase of plan.phases)
    for (const step of phase.steps) if (followStep(step, bound, step.id === source.stepId)) droppedProbes.add(step.id);
  return droppedProbes;
}

/** The checks of the source step alone. */
export function checksFollowParameter(step: MissionStep, bound: BoundLiteral): void {
  followStep(step, bound, true);
}

/** The reverse, for a parameter that is put back as a literal: its checks expect the literal again. */
export function planChecksTakeLiteral(plan: MultiWindowMissionPlan, id: string, literal: string): void {
  const placeholder = placeholderOf(id);
  const back = (text: string) => text.replaceAll(placeholder, () => literal);
  for (const phase of plan.phases)
    for (const step of phase.steps) {
      if (step.verify && Array.isArray(step.verify.postconditions))
        step.verify.postconditions = step.verify.postconditions.map((check) => mapCheckTexts(check, back));
      const capture = step.outputCapture;
      if (capture?.derived && capture.elementProbe)
        step.outputCapture = { ...capture, elementProbe: mapProbeTexts(capture.elementProbe, back) };
    }
}
