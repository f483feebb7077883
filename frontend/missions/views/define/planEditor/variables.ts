// The variables "Insert variable" and "Swap variable" offer for a phase: the plan's storage keys,
// the phase's loop binding and the first Data Vault keys.

import type { MultiWindowMissionPlan } from "../../../../plan/planTypes";
import { isText } from "../../../../plan/planTypes";
import { placeholderNameSpans } from "../../../../plan/stepTemplates";

export interface VariableOption {
  key: string;
  description: string;
}

export interface VariableGroup {
  title: string;
  options: VariableOption[];
}

/** A Data Vault entry as the picker needs it. */
export interface VaultKeyEntry {
  key: string;
  goal?: string;
}

export const VAULT_KEYS_OFFERED = 40;

function planKeys(plan: MultiWindowMissionPlan): VariableOption[] {
  const seen = new Set<string>();
  const options: VariableOption[] = [];
  const add = (key: unknown, description: string) => {
    if (!isText(key) || seen.has(key)) return;
    seen.add(key);
    options.push({ key, description });
  };
  plan.phases.forEach((phase, index) => {
    const n = index + 1;
    add(phase.outputCapture?.storageKey, `phase ${n} capture`);
    for (const step of phase.steps) {
      add(step.outputCapture?.storageKey, `phase ${n} · ${step.action}`);
      add(step.params.storageKey, `phase ${n} · ${step.action}`);
    }
  });
  return options;
}

export function variableGroups(
  plan: MultiWindowMissionPlan,
  phaseIndex: number,
  vault: readonly VaultKeyEntry[],
): VariableGroup[] {
  const groups: VariableGroup[] = [];
  const captured = planKeys(plan);
  if (captured.length) groups.push({ title: "Captured in this plan", options: captured });
  const loop = plan.phases[phaseIndex]?.forEach;
  if (loop && isText(loop.as)) {
    groups.push({ title: "Loop", options: [{ key: loop.as, description: `current ${loop.itemsFrom} item` }] });
  }
  const stored = vault.slice(0, VAULT_KEYS_OFFERED).map((entry) => ({
    key: `vault.${entry.key}`,
    description: isText(entry.goal) ? `vault · ${entry.goal.slice(0, 40)}` : "Data Vault",
  }));
  if (stored.length) groups.push({ title: "Data Vault", options: stored });
  return groups;
}

/** The text with {{key}} inserted at the cursor; answers the new text and the cursor after it. */
export function insertVariable(text: string, cursor: number, key: string): { text: string; cursor: number } {
  const at = Math.max(0, Math.min(cursor, text.length));
  const token = `{{${key}}}`;
  return { text: text.slice(0, at) + token + text.slice(at), cursor: at + token.length };
}

/** The placeholder names shown in a text value, in order. */
export function placeholdersIn(text: string): string[] {
  return placeholderNameSpans(text).map((span) => span.name);
}

/** Replaces the name of the n-th placeholder only; its filters and fallback stay. */
export function swapVariable(text: string, index: number, key: string): string {
  const span = placeholderNameSpans(text)[index];
  if (!span) return text;
  return text.slice(0, span.start) + key + text.slice(span.end);
}
