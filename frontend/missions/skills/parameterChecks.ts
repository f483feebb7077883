// A literal that becomes a parameter takes its step's checks along. A check that expected the
// literal itself then expects the placeholder, filled at run time like the params; a check that
// expected what the literal led to (the host and path of a navigation) cannot follow a new value
// and is dropped. Without this every replay with another value fails the old value's check.

import type { MissionStep } from "../../plan/planTypes";
import { hostAndPath } from "./postStateChecks";

export const placeholderOf = (id: string) => `\${${id}}`;

/** How the checks of a step follow a literal bound to `${id}`. */
export interface BoundLiteral {
  id: string;
  literal: string;
  /** A secret's value is never put into a check (checks are written to the verdict log): its checks go. */
  secret?: boolean;
}

function isNavigate(step: Pick<MissionStep, "action">): boolean {
  return step.action.trim().toLowerCase() === "navigate";
}

const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

/** The literal where it stands as a whole inside a longer text: not inside a word or number. */
const standingLiteral = (literal: string, flags: string) =>
  new RegExp(`(?<![\\p{L}\\p{N}])${escapeRegExp(literal)}(?![\\p{L}\\p{N}])`, flags);

/**
 * Rewrites, in place, the checks of `step` whose expected value came from the bound literal: the
 * literal, wherever it stands whole in the expected text, becomes the placeholder. Entries that
 * are no check at all (null, a number) check nothing and go.
 */
export function checksFollowParameter(step: MissionStep, bound: BoundLiteral): void {
  const spec = step.verify;
  if (!spec || !Array.isArray(spec.postconditions)) return;
  const literal = bound.literal.trim();
  const derived = isNavigate(step) ? hostAndPath(bound.literal) : null;
  const placeholder = placeholderOf(bound.id);
  spec.postconditions = spec.postconditions.flatMap((check) => {
    if (typeof check !== "object" || check === null) return [];
    if (typeof check.expected !== "string" || check.expected.trim() === "") return [check];
    const expected = check.expected;
    if (expected.trim() === derived) return [];
    if (literal === "" || !standingLiteral(literal, "u").test(expected)) return [check];
    if (bound.secret) return [];
    return [{ ...check, expected: expected.replace(standingLiteral(literal, "gu"), () => placeholder) }];
  });
  if (spec.postconditions.length === 0) delete step.verify;
}

/** The reverse, for a parameter that is put back as a literal: its checks expect the literal again. */
export function checksTakeLiteral(step: MissionStep, id: string, literal: string): void {
  for (const check of step.verify?.postconditions ?? [])
    if (check.expected === placeholderOf(id)) check.expected = literal;
}
