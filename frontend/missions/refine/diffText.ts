// The words of the diff view: the summary line, entry titles and the text previews of values.

import type { PlanDiff, PlanDiffEntry } from "./planDiff";

export const NO_DIFFERENCES = "No differences detected between the plans.";

const plural = (n: number) => (n === 1 ? "" : "s");

export function diffSummaryText(diff: PlanDiff): string {
  const { stats } = diff;
  if (diff.entries.length === 0) return NO_DIFFERENCES;
  const parts: string[] = [];
  if (stats.stepsModified > 0) parts.push(`${stats.stepsModified} step${plural(stats.stepsModified)} changed`);
  const added = stats.stepsAdded + stats.phasesAdded;
  const removed = stats.stepsRemoved + stats.phasesRemoved;
  if (added > 0) parts.push(`${added} added`);
  if (removed > 0) parts.push(`${removed} removed`);
  if (stats.phasesModified > 0) parts.push(`${stats.phasesModified} phase-level`);
  if (stats.timingSavedMs > 0) parts.push(`~${(stats.timingSavedMs / 1000).toFixed(1)}s of waits removed`);
  return parts.join(" · ");
}

export const FIELD_PREVIEW_CHARS = 160;
export const ENTRY_PREVIEW_CHARS = 220;

function jsonText(value: unknown): string {
  try {
    return JSON.stringify(value) ?? String(value);
  } catch {
    return "(too deeply nested to show)";
  }
}

/** A value as one line of text, cut with "…". */
export function previewValue(value: unknown, limit = FIELD_PREVIEW_CHARS): string {
  if (value === undefined) return "—";
  const text = value === null ? "null" : typeof value === "string" ? value : jsonText(value);
  const line = text.replace(/\s+/g, " ").trim();
  return line.length > limit ? `${line.slice(0, limit)}…` : line;
}

export function entryBadge(entry: PlanDiffEntry): "added" | "removed" | "changed" {
  return entry.kind === "modified" ? "changed" : entry.kind;
}

export function entryTitle(entry: PlanDiffEntry): string {
  return entry.type === "step" ? (entry.stepId ?? "") : entry.phaseLabel || entry.phaseId;
}

export function entrySubtitle(entry: PlanDiffEntry): string {
  const phase = entry.type === "step" ? entry.phaseLabel || entry.phaseId : "phase";
  const { actionBefore, actionAfter } = entry;
  const changedAction =
    entry.kind === "modified" &&
    actionBefore !== undefined &&
    actionAfter !== undefined &&
    actionBefore !== actionAfter;
  return changedAction ? `${phase} · ${actionBefore} → ${actionAfter}` : phase;
}

/** The whole-entry preview of an added or removed item: {action, params} of a step, {label, steps} of a phase. */
export function wholeEntryPreview(entry: PlanDiffEntry): string {
  const item = (entry.kind === "removed" ? entry.before : entry.after) as Record<string, unknown> | undefined;
  if (item === undefined) return "—";
  const shape =
    entry.type === "step"
      ? { action: item.action, params: item.params }
      : { label: item.label, steps: Array.isArray(item.steps) ? item.steps.length : 0 };
  return previewValue(shape, ENTRY_PREVIEW_CHARS);
}
