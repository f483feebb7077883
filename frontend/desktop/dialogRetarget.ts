// Which upcoming plan steps are meant for a dialog, so the run can bind them to its window instead
// of having the guard act first.

import type { MissionStep } from "../plan/planTypes";
import { extractTextTarget, keysOf, normalizeActionName } from "./actionParams";
import { type DialogSummary, controlNameMatches } from "./dialogSummary";

export const ACTIONABLE_KINDS = new Set(["click", "type", "keys", "scroll", "navigate", "focus", "move", "wait_for"]);
const FOREGROUND_SURFACES = new Set(["dialog", "os_dialog", "chrome"]);

const kindOf = (step: MissionStep) => normalizeActionName(step.action);
const keysContain = (step: MissionStep, names: string[]) =>
  keysOf(step.params?.keys).some((key) => names.includes(key.trim().toLowerCase()));

function textTargetOf(step: MissionStep): string | null {
  const params = step.params ?? {};
  const extracted = extractTextTarget(params)?.text;
  if (extracted) return extracted;
  const raw = ["target", "description", "selector", "label"]
    .map((key) => params[key])
    .find((value): value is string => typeof value === "string" && value.trim() !== "");
  return raw ?? null;
}

const namesControl = (step: MissionStep, summary: DialogSummary | null) => {
  const target = textTargetOf(step);
  return (
    target !== null && (summary?.controls ?? []).some((c) => c.name !== null && controlNameMatches(c.name, target))
  );
};

export function stepAddressesDialog(
  step: MissionStep,
  next: MissionStep | undefined,
  summary: DialogSummary | null,
): boolean {
  const kind = kindOf(step);
  if (!ACTIONABLE_KINDS.has(kind)) return false;
  const params = step.params ?? {};
  if (
    (typeof params.surface === "string" && FOREGROUND_SURFACES.has(params.surface)) ||
    params.requiresForeground === true ||
    params.foreground === true
  )
    return true;
  if ((kind === "click" || kind === "type") && namesControl(step, summary)) return true;
  if (kind !== "type" || !next) return false;
  const hasField = (summary?.controls ?? []).some((c) => c.controlType === "edit" || c.controlType === "combobox");
  const nextKind = kindOf(next);
  return (
    hasField &&
    ((nextKind === "keys" && keysContain(next, ["enter", "return"])) ||
      (nextKind === "click" && namesControl(next, summary)))
  );
}

/** The plan's own steps for the dialog: the first upcoming step when it addresses it, and its follow-ups. */
export function planRetargetSteps(upcoming: MissionStep[], summary: DialogSummary | null): string[] {
  if (!upcoming.length || !stepAddressesDialog(upcoming[0], upcoming[1], summary)) return [];
  const ids = [upcoming[0].id];
  for (let i = 1; i < upcoming.length; i++) {
    const step = upcoming[i];
    const kind = kindOf(step);
    if (!stepAddressesDialog(step, upcoming[i + 1], summary) && kind !== "keys" && kind !== "wait") break;
    ids.push(step.id);
  }
  return ids;
}

/** The steps a model "retarget" binds: up to the first click or confirming keys. */
export function modelRetargetSteps(upcoming: MissionStep[]): string[] {
  const ids: string[] = [];
  for (const step of upcoming) {
    const kind = kindOf(step);
    if (!ACTIONABLE_KINDS.has(kind) && kind !== "wait") break;
    ids.push(step.id);
    if (kind === "click" || (kind === "keys" && keysContain(step, ["enter", "return", "escape"]))) break;
  }
  return ids.length || !upcoming.length ? ids : [upcoming[0].id];
}
