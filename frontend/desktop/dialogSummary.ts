// What `uia_dialog_summary` answers about a dialog, checked from the native reply, and the name
// matching the guard uses to bind a model's control names to the controls the dialog really has.

import type { ScreenRect } from "../plan/runTypes";
import { isPlainObject } from "../plan/planTypes";

export interface DialogControl {
  controlType: string;
  name: string | null;
  automationId: string | null;
  enabled: boolean | null;
  screenX: number | null;
  screenY: number | null;
  bounds: ScreenRect | null;
  value: string | null;
  focused: boolean;
  /** Null when the flag could not be read. */
  isPassword: boolean | null;
}

export interface DialogSummary {
  found: boolean;
  title: string | null;
  controlType: string | null;
  bounds: ScreenRect | null;
  texts: string[];
  controls: DialogControl[];
  elementCount: number;
  truncated: boolean;
}

const textOrNull = (value: unknown) => (typeof value === "string" ? value : null);
const numberOrNull = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : null);
const boolOrNull = (value: unknown) => (typeof value === "boolean" ? value : null);

export function rectOf(value: unknown): ScreenRect | null {
  if (!isPlainObject(value)) return null;
  const [x, y, width, height] = [value.x, value.y, value.width, value.height].map(numberOrNull);
  return x === null || y === null || width === null || height === null ? null : { x, y, width, height };
}

/** The native reply as a summary; anything else is no summary. */
export function readDialogSummary(value: unknown): DialogSummary | null {
  if (!isPlainObject(value) || typeof value.found !== "boolean") return null;
  const controls = (Array.isArray(value.controls) ? value.controls : [])
    .filter(isPlainObject)
    .map((c): DialogControl => ({
      controlType: textOrNull(c.controlType) ?? "",
      name: textOrNull(c.name),
      automationId: textOrNull(c.automationId),
      enabled: boolOrNull(c.enabled),
      screenX: numberOrNull(c.screenX),
      screenY: numberOrNull(c.screenY),
      bounds: rectOf(c.bounds),
      value: textOrNull(c.value),
      focused: c.focused === true,
      isPassword: boolOrNull(c.isPassword),
    }));
  return {
    found: value.found,
    title: textOrNull(value.title),
    controlType: textOrNull(value.controlType),
    bounds: rectOf(value.bounds),
    texts: (Array.isArray(value.texts) ? value.texts : []).filter((t): t is string => typeof t === "string"),
    controls,
    elementCount: numberOrNull(value.elementCount) ?? 0,
    truncated: value.truncated === true,
  };
}

export function normalizeControlName(text: string): string {
  return text
    .toLowerCase()
    .replace(/[&_'\u2019]/g, "")
    .replace(/[^a-z0-9+ ]+/g, " ")
    .replace(/\s+/g, " ")
    .trim();
}

export function controlNameMatches(a: string, b: string): boolean {
  const [left, right] = [normalizeControlName(a), normalizeControlName(b)];
  if (!left || !right) return false;
  if (left === right) return true;
  const within = (x: string, y: string) => {
    const words = new Set(y.split(" "));
    return x.split(" ").every((word) => words.has(word));
  };
  return within(left, right) || within(right, left);
}

/** The control a named click means, and its point; null when none of the dialog's controls fits. */
export function resolveNamedControl(
  summary: DialogSummary | null,
  target: string,
): { control: DialogControl; screenX: number; screenY: number } | null {
  const wanted = normalizeControlName(target);
  const matching = (summary?.controls ?? []).filter(
    (c) => c.enabled !== false && c.name !== null && controlNameMatches(c.name, target),
  );
  const area = (c: DialogControl) => (c.bounds ? c.bounds.width * c.bounds.height : Number.POSITIVE_INFINITY);
  const control =
    matching.find((c) => normalizeControlName(c.name ?? "") === wanted) ??
    [...matching].sort((a, b) => area(a) - area(b))[0];
  if (!control) return null;
  if (control.screenX !== null && control.screenY !== null)
    return { control, screenX: control.screenX, screenY: control.screenY };
  const b = control.bounds;
  if (b && b.width > 0 && b.height > 0)
    return { control, screenX: Math.round(b.x + b.width / 2), screenY: Math.round(b.y + b.height / 2) };
  return null;
}
