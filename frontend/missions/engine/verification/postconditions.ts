// Whether a step's postconditions hold in the state the window is in after the action. Texts are
// compared trimmed and lower-cased. A check that cannot be decided is inconclusive; only a
// "high"-stability postcondition may fail (a stray window fails regardless).

import type { VerificationEnforcement, VerificationPolicy } from "../../../settings/settingsRecord";
import { type JsonObject, type Postcondition, isPlainObject, isText } from "../../../plan/planTypes";
import type {
  ElementIdentity,
  EvaluationCheck,
  EvaluationOutcome,
  EvaluationResult,
  PostState,
  PostStateElement,
} from "../../../plan/runTypes";

type CheckOutcome = "pass" | "fail" | "inconclusive";
type Target = NonNullable<Postcondition["target"]>;

const ELEMENT_KINDS = new Set(["element_appears", "element_gone", "element_value", "focus_on"]);
const TITLE_KINDS = new Set(["window_title_contains", "url_contains"]);
const FINGERPRINT_KINDS = new Set(["foreground_fingerprint", "no_unexpected_foreground"]);

const norm = (text: unknown): string => (typeof text === "string" ? text.trim().toLowerCase() : "");

function textOf(record: JsonObject, key: string): string {
  const value = record[key];
  return typeof value === "string" ? value : "";
}

/** The step anchor and a probe identity name the same control. */
function sameElement(anchor: JsonObject, identity: ElementIdentity): boolean {
  const anchorId = norm(textOf(anchor, "automationId"));
  const probeId = norm(identity.automationId);
  if (anchorId && probeId) return anchorId === probeId;
  if (anchorId || probeId) return false;
  const anchorName = norm(textOf(anchor, "name"));
  const probeName = norm(identity.name);
  return (
    anchorName !== "" &&
    probeName !== "" &&
    anchorName === probeName &&
    norm(textOf(anchor, "controlType")) === norm(identity.controlType)
  );
}

function matches(target: Target | undefined, probe: PostStateElement | undefined, anchor: JsonObject | null): boolean {
  if (!target || !probe || !isPlainObject(probe.identity)) return false;
  const identity = probe.identity;
  if (target.useStepAnchor) return anchor !== null && sameElement(anchor, identity);
  if (isText(target.automationId)) return norm(identity.automationId) === norm(target.automationId);
  if (isText(target.name))
    return norm(identity.name) === norm(target.name) && norm(identity.controlType) === norm(target.controlType);
  return false;
}

function matchingElement(target: Target | undefined, state: PostState, anchor: JsonObject | null) {
  if (matches(target, state.targetElement, anchor)) return state.targetElement;
  if (matches(target, state.focusedElement, anchor)) return state.focusedElement;
  return undefined;
}

/** A target that names something a focused element can be compared with. */
function nameable(target: Target | undefined, anchor: JsonObject | null): boolean {
  if (!target) return false;
  if (isText(target.automationId) || isText(target.name)) return true;
  return target.useStepAnchor === true && anchor !== null && (isText(anchor.automationId) || isText(anchor.name));
}

function outcomeOf(pc: Postcondition, state: PostState, anchor: JsonObject | null): CheckOutcome {
  const missed: CheckOutcome = pc.stability === "high" ? "fail" : "inconclusive";
  const expected = norm(pc.expected);
  const title = norm(state.foreground?.title);
  const fingerprint = norm(state.foreground?.fingerprint);
  switch (pc.kind) {
    case "element_appears": {
      const element = matchingElement(pc.target, state, anchor);
      if (!element) return "inconclusive";
      return element.visible === false ? missed : "pass";
    }
    case "element_gone": {
      if (state.partial) return "inconclusive";
      const element = matchingElement(pc.target, state, anchor);
      return !element || element.visible === false ? "pass" : missed;
    }
    case "element_value": {
      const element = matchingElement(pc.target, state, anchor);
      // A password field's value is never read; nothing about it can be confirmed.
      if (!element || element.isPassword === true || typeof element.value !== "string") return "inconclusive";
      return norm(element.value) === expected ? "pass" : missed;
    }
    case "focus_on": {
      const focused = state.focusedElement;
      if (!focused || !isPlainObject(focused.identity) || !nameable(pc.target, anchor)) return "inconclusive";
      return matches(pc.target, focused, anchor) ? "pass" : missed;
    }
    case "window_title_contains":
    case "url_contains":
      // The post-state carries no address; the window title stands for it.
      if (!title) return "inconclusive";
      return title.includes(expected) ? "pass" : missed;
    case "foreground_fingerprint":
      if (!fingerprint) return "inconclusive";
      return fingerprint === expected ? "pass" : missed;
    case "no_unexpected_foreground": {
      if (!fingerprint) return "inconclusive";
      const allowed = (Array.isArray(pc.allowed) ? pc.allowed : []).map(norm);
      const stray =
        (allowed.length > 0 && !allowed.includes(fingerprint)) ||
        (state.appeared ?? []).some((w) => !allowed.includes(norm(w.fingerprint)));
      return stray ? "fail" : "pass";
    }
    default:
      return "inconclusive";
  }
}

function targetLabel(target: Target | undefined): string {
  if (isText(target?.automationId)) return `#${target.automationId}`;
  if (isText(target?.name)) return `"${target.name}"`;
  if (target?.useStepAnchor) return "<step-anchor>";
  return "<element>";
}

function observedText(pc: Postcondition, state: PostState): string {
  if (ELEMENT_KINDS.has(pc.kind)) {
    const focused = state.focusedElement?.identity;
    const focus = (isText(focused?.automationId) && focused.automationId) || (isText(focused?.name) && focused.name);
    return `${targetLabel(pc.target)} · focus=${focus || "(none)"}`;
  }
  if (TITLE_KINDS.has(pc.kind)) return `title="${state.foreground?.title ?? ""}"`;
  if (FINGERPRINT_KINDS.has(pc.kind)) return `fg=${state.foreground?.fingerprint ?? ""}`;
  return `unsupported kind ${pc.kind}`;
}

/** Evaluates every postcondition against the post-state; without either the result is skipped. */
export function evaluatePostconditions(
  postconditions: readonly Postcondition[] | undefined,
  postState: PostState | null | undefined,
  stepAnchor?: JsonObject | null,
): EvaluationResult {
  if (!postState || !postconditions?.length) return { checks: [], outcome: "skipped" };
  const anchor = isPlainObject(stepAnchor) ? stepAnchor : null;
  const checks: EvaluationCheck[] = [];
  const outcomes: CheckOutcome[] = [];
  for (const pc of postconditions) {
    const safe: Postcondition = isPlainObject(pc) ? pc : { kind: "" };
    const outcome = outcomeOf(safe, postState, anchor);
    outcomes.push(outcome);
    checks.push({ postcondition: safe, observed: observedText(safe, postState), pass: outcome === "pass" });
  }
  let outcome: EvaluationOutcome = "inconclusive";
  if (outcomes.includes("fail")) outcome = "fail";
  else if (outcomes.includes("pass")) outcome = "pass";
  return { checks, outcome };
}

/** Only "enforce" with a policy other than "lenient" turns a failed check into a failed step. */
export function shouldEnforce(
  enforcement: VerificationEnforcement,
  policy: VerificationPolicy,
  outcome: EvaluationOutcome,
): boolean {
  return enforcement === "enforce" && policy !== "lenient" && outcome === "fail";
}
