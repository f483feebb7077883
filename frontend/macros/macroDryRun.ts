// A replay rehearsal that sends no input: what each step needs, and, inside the desktop shell, whether
// its mapped window exists and its anchored element is found there.

import type { MacroRecording, MacroStep } from "./macroRecording";
import { unboundMaskedSteps } from "./macroQuality";

export type DryRunWindowStatus = "ok" | "fail" | "skipped";
export type DryRunElementStatus = "ok" | "warn" | "skipped";

export interface DryRunStep {
  seq: number;
  action: string;
  summary: string;
  notes: string[];
  windowStatus: DryRunWindowStatus;
  elementStatus: DryRunElementStatus;
}

export interface DryRunReport {
  recordingId: string;
  generatedAt: number;
  liveChecksRan: boolean;
  steps: DryRunStep[];
  resolvableSteps: number;
  totalRunnableSteps: number;
  warnings: string[];
}

export interface DryRunDeps {
  isShell: () => boolean;
  refreshNativeWindows(): Promise<unknown>;
  getNativeWindowsSnapshot(): { id: string }[];
  probeElementState(windowId: string, locator: Record<string, unknown>): Promise<Record<string, unknown> | null>;
  now: () => number;
}

const isCaptureOnly = (windowId: string) => windowId.startsWith("win_");
const isRunnable = (step: MacroStep) => step.action !== "wait" && step.action !== "wait_for";

function firstOf(params: MacroStep["params"], keys: readonly string[]): string {
  for (const key of keys) if (params[key] !== undefined && params[key] !== null) return String(params[key]);
  return "";
}

/** The line the dry run shows for a step. */
export function dryRunSummary(step: MacroStep): string {
  const p = step.params;
  switch (step.action) {
    case "click":
      return step.elementAnchor?.name
        ? `click "${step.elementAnchor.name}"`
        : `click @ (${Number(p.relX ?? 0).toFixed(2)}, ${Number(p.relY ?? 0).toFixed(2)})`;
    case "type":
      return p.masked === true ? "type masked secret" : `type ${(p.text ?? "").length} chars`;
    case "keys":
      return `keys ${(p.keys ?? []).join("+")}`;
    case "scroll":
      return "scroll";
    case "focus":
      return "focus window";
    case "navigate":
      return `navigate ${firstOf(p, ["url", "href", "target"])}`;
    case "wait":
      return `wait ${firstOf(p, ["duration", "ms", "timeout"])}ms`;
    case "wait_for": {
      const condition = p.postcondition as { kind?: unknown } | undefined;
      return `wait for ${String(condition?.kind ?? p.condition ?? "")}`;
    }
    default:
      return step.action;
  }
}

function staticNotes(step: MacroStep, unbound: Set<MacroStep>): string[] {
  const notes: string[] = [];
  if (step.action === "click" && !step.elementAnchor) notes.push("no element anchor — coordinate-only replay");
  if (unbound.has(step))
    notes.push(`masked secret "${String(step.params.secretRef ?? "")}" — will prompt (or take over) at replay`);
  if (isRunnable(step) && isCaptureOnly(step.recordedWindowId ?? ""))
    notes.push("window is capture-only — input cannot be delivered");
  const postconditions = step.verify?.postconditions?.length ?? 0;
  if (postconditions > 0) notes.push(`carries ${postconditions} postcondition(s)`);
  if (step.requiresApproval === true) notes.push("gated — requires approval on replay");
  return notes;
}

async function probeAnchor(deps: DryRunDeps, windowId: string, step: MacroStep, notes: string[]) {
  try {
    const answer = await deps.probeElementState(windowId, { ...step.elementAnchor });
    if (!answer) {
      notes.push("element check unavailable (UIA not reachable)");
      return "skipped";
    }
    if (answer.found === true) return "ok";
    notes.push("anchor did not resolve — replay will fall back to coordinates");
    return "warn";
  } catch {
    return "skipped";
  }
}

export async function dryRunRecording(
  recording: MacroRecording,
  windowMap: Record<string, string>,
  deps: DryRunDeps,
): Promise<DryRunReport> {
  const warnings: string[] = [];
  const captureOnly = recording.windows.filter((window) => isCaptureOnly(window.recordedId)).length;
  if (captureOnly > 0)
    warnings.push(
      `${captureOnly} recorded window(s) are capture-only (win_*) — input steps against them cannot replay.`,
    );
  const clicks = recording.steps.filter((step) => step.action === "click");
  const missing = clicks.filter((step) => !step.elementAnchor).length;
  if (missing > 0) warnings.push(`${missing} of ${clicks.length} clicks have no element anchor (coordinate-only).`);

  const live = deps.isShell();
  let present = new Set<string>();
  if (live) {
    await deps.refreshNativeWindows().catch(() => undefined);
    present = new Set(deps.getNativeWindowsSnapshot().map((window) => window.id));
  }
  const unbound = new Set(unboundMaskedSteps(recording));
  const steps: DryRunStep[] = [];
  let resolvable = 0;
  let runnable = 0;
  for (const step of recording.steps) {
    const notes = staticNotes(step, unbound);
    const recordedId = step.recordedWindowId ?? "";
    const windowId = windowMap[recordedId] ?? recordedId;
    let windowStatus: DryRunWindowStatus = "skipped";
    let elementStatus: DryRunElementStatus = "skipped";
    if (live) {
      windowStatus = present.has(windowId) ? "ok" : "fail";
      if (windowStatus === "fail") notes.push(`window "${windowId}" not found on this desktop`);
      else if (step.action === "click" && step.elementAnchor)
        elementStatus = await probeAnchor(deps, windowId, step, notes);
    }
    if (isRunnable(step)) {
      runnable += 1;
      if (windowStatus !== "fail" && !isCaptureOnly(windowId)) resolvable += 1;
    }
    steps.push({
      seq: step.seq,
      action: step.action,
      summary: dryRunSummary(step),
      notes,
      windowStatus,
      elementStatus,
    });
  }
  return {
    recordingId: recording.recordingId,
    generatedAt: deps.now(),
    liveChecksRan: live,
    steps,
    resolvableSteps: resolvable,
    totalRunnableSteps: runnable,
    warnings,
  };
}
