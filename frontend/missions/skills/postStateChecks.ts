// A step's step check from the screen its baseline run left behind: the foreground window, the
// value typed, the element a click revealed, the page a navigation reached. Only what the next
// replay can see again becomes a check; passwords and volatile values never do.

import type { MissionStep, Postcondition, StepVerifySpec } from "../../plan/planTypes";
import { isPlainObject } from "../../plan/planTypes";
import type { ElementIdentity } from "../../plan/postState";
import { checkTarget, isAddressableIdentity } from "./elementIdentity";
import { isVolatileValue } from "./volatileValues";

/** The parts of a post-state record the checks read (Live Mode passes its own captures). */
export interface PostStateLike {
  foreground?: { fingerprint?: string; title?: string } | null;
  targetElement?: { identity?: Partial<ElementIdentity> | null; value?: string | null } | null;
  focusedElement?: { identity?: Partial<ElementIdentity> | null } | null;
}

const CLICK_ACTIONS: ReadonlySet<string> = new Set(["click", "tap", "press"]);
const NAVIGATE_TARGET_PARAMS = ["url", "href", "target", "command", "value"] as const;

/** A type step whose text must never be stored or expected. */
export function isSecretTypeStep(step: Pick<MissionStep, "action" | "params">): boolean {
  if (step.action.trim().toLowerCase() !== "type" || !isPlainObject(step.params)) return false;
  return !!step.params.masked || (step.params.secretRef !== undefined && step.params.secretRef !== null);
}

/** Host plus path of a navigation target; the scheme and query cut by hand when it is no URL. */
export function hostAndPath(raw: string): string {
  const text = raw.trim();
  try {
    const url = new URL(text.includes("://") ? text : `https://${text}`);
    return url.pathname === "/" ? url.host : `${url.host}${url.pathname}`;
  } catch {
    return text.replace(/^[a-z][a-z0-9+.-]*:\/\//i, "").split(/[?#]/)[0];
  }
}

function navigateTarget(params: Record<string, unknown>): string | undefined {
  for (const key of NAVIGATE_TARGET_PARAMS) {
    const value = params[key];
    if (typeof value === "string" && value.trim() !== "") return value;
  }
  return undefined;
}

function typeCheck(step: MissionStep, post: PostStateLike): Postcondition | null {
  const target = post.targetElement;
  if (isSecretTypeStep(step) || !target?.identity || !isAddressableIdentity(target.identity)) return null;
  const observed = typeof target.value === "string";
  const expected = observed ? (target.value as string) : step.params.text;
  if (typeof expected !== "string" || expected === "") return null;
  const stable = observed && !isVolatileValue(expected);
  return { kind: "element_value", target: checkTarget(target.identity), expected, stability: stable ? "high" : "low" };
}

function clickChecks(post: PostStateLike): Postcondition[] {
  const checks: Postcondition[] = [];
  const target = post.targetElement?.identity;
  if (target && isAddressableIdentity(target))
    checks.push({ kind: "element_appears", target: checkTarget(target), stability: "high" });
  const focused = post.focusedElement?.identity;
  if (focused && isAddressableIdentity(focused))
    checks.push({ kind: "focus_on", target: checkTarget(focused), stability: "high" });
  return checks;
}

function navigateCheck(step: MissionStep, post: PostStateLike): Postcondition | null {
  const raw = navigateTarget(step.params);
  const place = raw === undefined ? "" : hostAndPath(raw);
  if (place !== "" && !isVolatileValue(place)) return { kind: "url_contains", expected: place, stability: "high" };
  const title = post.foreground?.title?.trim() ?? "";
  if (title !== "" && !isVolatileValue(title))
    return { kind: "window_title_contains", expected: title, stability: "low" };
  return null;
}

export function verifySpecFromPostState(step: MissionStep, postState: PostStateLike): StepVerifySpec | null {
  const checks: Postcondition[] = [];
  const fingerprint = postState.foreground?.fingerprint;
  if (fingerprint) checks.push({ kind: "foreground_fingerprint", expected: fingerprint, stability: "high" });
  const action = step.action.trim().toLowerCase();
  if (action === "type") {
    const check = typeCheck(step, postState);
    if (check) checks.push(check);
  } else if (CLICK_ACTIONS.has(action)) checks.push(...clickChecks(postState));
  else if (action === "navigate") {
    const check = navigateCheck(step, postState);
    if (check) checks.push(check);
  }
  return checks.length === 0 ? null : { tier: "auto", postconditions: checks };
}
