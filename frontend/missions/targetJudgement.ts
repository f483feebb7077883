// What a click or an activation key really hits. A click by coordinates (or on no target at all)
// names nothing the classifier can read, and Enter or Space presses whatever control holds the
// focus; both are judged by the element itself, read just before the action runs. Where nothing
// can be read, the action counts as consequential unless every consequence may pass unasked.

import { classifyConsequence } from "../plan/consequenceClassifier";
import type { PlanElementDescriptor } from "../plan/planTypes";
import { extractTextTarget, keysOf, resolveStepAction, typedTextOf } from "../desktop/actionParams";
import { hasLineBreak, type GatedInput } from "../desktop/dispatchGate";
import { hasActivationKey } from "./keyChords";

export interface TargetFinding {
  category: string;
  reason: string;
}

/** The element a click lands on or the focus sits on, as far as the classifier reads it. */
export interface TargetElement {
  name?: string;
  automationId?: string;
  controlType?: string;
}

/** Whether an unreadable target asks: below an agent's autonomous tier, and in Live Mode. */
export type UnreadableTarget = "asks" | "passes";

/** A finding of a plan check for a step whose target can only be read when it runs. */
export const CHECKED_AT_RUN: TargetFinding = {
  category: "checked_at_run",
  reason: "will be checked at the point when the step runs",
};

/**
 * Controls whose keys the edit rules judge: Enter or Space in a text field or a document types or
 * ends a line (a form's Enter is read by the page as the press of its submit button).
 */
const TEXT_CONTROLS: ReadonlySet<string> = new Set(["edit", "document", "textbox", "searchbox"]);

/**
 * Every control type a desktop or a page reading can name. A type outside this list is no type the
 * gate knows how a key presses, so it reads as unreadable.
 */
const KNOWN_CONTROLS: ReadonlySet<string> = new Set([
  ...TEXT_CONTROLS,
  ..."appbar button calendar checkbox combobox custom datagrid dataitem group header headeritem hyperlink image link list listitem menu menubar menuitem menuitemcheckbox menuitemradio option pane progressbar radio radiobutton scrollbar semanticzoom separator slider spinbutton spinner splitbutton statusbar switch tab tabitem table text thumb titlebar toolbar tooltip tree treeitem window".split(
    " ",
  ),
]);

function controlKind(controlType: string | undefined): string {
  return (controlType ?? "").toLowerCase().replace(/[\s_-]+/g, "");
}

function readable(element: TargetElement | null | undefined): element is TargetElement {
  return !!element && [element.name, element.automationId, element.controlType].some((t) => !!t?.trim());
}

/** Read well enough to pass unasked: a text control, or a named control of a type some reading names. */
function fullyRead(element: TargetElement | null | undefined): element is TargetElement {
  if (!element) return false;
  const kind = controlKind(element.controlType);
  if (TEXT_CONTROLS.has(kind)) return true;
  return [element.name, element.automationId].some((t) => !!t?.trim()) && KNOWN_CONTROLS.has(kind);
}

function asClick(element: TargetElement): TargetFinding | null {
  const anchor: PlanElementDescriptor = {};
  if (element.name) anchor.name = element.name;
  if (element.automationId) anchor.automationId = element.automationId;
  const result = classifyConsequence({ actionType: "click", params: {}, elementAnchor: anchor });
  return result.consequential && result.category ? { category: result.category, reason: result.reason ?? "" } : null;
}

/**
 * A step whose dispatch is judged by what it really presses: every click (the element under the
 * point it resolves to), keys with an activation key anywhere in them (the focus under that key),
 * typed text with a line break (the focus under it) or a target to click first. Read on the
 * step as the dispatcher resolves it, so an alias or `params.type` changes nothing.
 */
export function checkedAtRun(action: string, params: Record<string, unknown>): boolean {
  const resolved = resolveStepAction(action, params);
  switch (resolved.action) {
    case "click":
      return true;
    case "keys":
      return hasActivationKey(keysOf(resolved.params.keys));
    case "type":
      return hasLineBreak(typedTextOf(resolved.params) ?? "") || extractTextTarget(resolved.params) !== null;
    default:
      return false;
  }
}

/**
 * The element under a click's point, judged like a click on it by name. A text field or document
 * is judged by its name alone; any other element passes unasked only when it was read whole: a
 * name (or automation id) and a type that some reading names.
 */
export function judgePointClick(
  element: TargetElement | null | undefined,
  point: { x: number; y: number },
  unreadable: UnreadableTarget,
): TargetFinding | null {
  if (fullyRead(element)) return asClick(element);
  if (element && readable(element)) {
    const named = asClick(element);
    if (named) return named;
  }
  return unreadable === "asks"
    ? { category: "submit", reason: `nothing could be read under the point (${point.x}, ${point.y})` }
    : null;
}

/**
 * Enter, Return or Space on the focused control: any control is judged like a click on it, by its
 * name, whatever its type; a text field or document by the key rules alone.
 */
export function judgeFocusedKeys(
  keys: unknown,
  focused: TargetElement | null | undefined,
  unreadable: UnreadableTarget,
): TargetFinding | null {
  if (!hasActivationKey(keys)) return null;
  return judgeFocused(focused, unreadable);
}

const UNREADABLE_FOCUS: TargetFinding = {
  category: "submit",
  reason: "the focused control could not be read; Enter or Space may press it",
};

/**
 * An activation key (or a typed line break) on the focused control. It passes unasked only when
 * the control was read and found harmless: a control with no name, or of a type no reading names,
 * counts as unreadable.
 */
export function judgeFocused(
  focused: TargetElement | null | undefined,
  unreadable: UnreadableTarget,
): TargetFinding | null {
  if (focused && TEXT_CONTROLS.has(controlKind(focused.controlType))) return null;
  if (fullyRead(focused)) return asClick(focused);
  const named = focused && readable(focused) ? asClick(focused) : null;
  return named ?? (unreadable === "asks" ? UNREADABLE_FOCUS : null);
}

/** What a dispatch is about to press, judged: the element under a click, or the focus under a key. */
export function judgeInput(input: GatedInput, unreadable: UnreadableTarget): TargetFinding | null {
  return input.kind === "click"
    ? judgePointClick(input.element, input.point, unreadable)
    : judgeFocused(input.focused, unreadable);
}

/** The input as the user reads it in an approval: “click “Delete””, “press space on “Delete””. */
export function describeInput(input: GatedInput): string {
  if (input.kind === "click") {
    const name = input.element?.name?.trim();
    return `click ${name ? `“${name}”` : `at (${input.point.x}, ${input.point.y})`}`;
  }
  const name = input.focused?.name?.trim();
  const on = name ? ` on “${name}”` : " on the focused control";
  return input.via === "text" ? `type a line break${on}` : `press ${input.key}${on}`;
}
