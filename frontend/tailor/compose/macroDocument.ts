// A recorded macro described step by step, so Tailor learns the routine it demonstrates.

import type { MacroRecording, MacroStep, MacroWindowEntry } from "../../macros/macroRecording";
import { detectCadence } from "../synthesis/cadence";
import { cadenceSentence, cutText, plural, windowLabel } from "./composeText";
import type { ComposedDocument } from "./composedDocument";

const MAX_LISTED_LINES = 60;
const WINDOW_TITLE_CHARS = 60;
const PLAIN_CONTROL_TYPES = new Set(["custom", "pane"]);

const keyName = (key: string) => (key.length === 1 ? key.toUpperCase() : key.charAt(0).toUpperCase() + key.slice(1));
const label = (window: MacroWindowEntry | undefined) =>
  window ? windowLabel(window.titleSnapshot, window.processSnapshot, WINDOW_TITLE_CHARS) : "";
const firstText = (...values: unknown[]) => values.find((v): v is string => typeof v === "string" && v.trim() !== "");

function describeClick(step: MacroStep): string | undefined {
  const name = step.elementAnchor?.name?.trim();
  if (name) {
    const control = step.elementAnchor?.controlType?.trim();
    const suffix = control && !PLAIN_CONTROL_TYPES.has(control.toLowerCase()) ? ` ${control}` : "";
    return `Click "${cutText(name, 60)}"${suffix}`;
  }
  const { relX, relY } = step.params;
  if (typeof relX !== "number" || typeof relY !== "number" || !Number.isFinite(relX) || !Number.isFinite(relY))
    return undefined;
  return `Click at ${Math.round(relX * 100)}% across, ${Math.round(relY * 100)}% down`;
}

function describeStep(step: MacroStep, recording: MacroRecording, windows: Map<string, MacroWindowEntry>) {
  const { params } = step;
  switch (step.action) {
    case "click":
      return describeClick(step);
    case "type": {
      if (params.masked) return `Enter the ${params.secretRef || "secret"} value (masked, never stored)`;
      const parameter = recording.parameters?.find((p) => p.occurrences.some((o) => o.stepSeq === step.seq));
      if (parameter) return `Type the ${parameter.label}`;
      return params.text?.trim() ? `Type "${cutText(params.text, 60)}"` : undefined;
    }
    case "keys":
      return params.keys?.length ? `Press ${params.keys.map(keyName).join("+")}` : undefined;
    case "navigate": {
      const address = firstText(params.url, params.href, params.target, params.command);
      return address ? `Go to ${cutText(address, 120)}` : undefined;
    }
    case "focus":
      return `Switch to ${label(windows.get(step.recordedWindowId ?? "")) || "the next window"}`;
    default:
      return undefined;
  }
}

function stepLines(recording: MacroRecording): string[] {
  const windows = new Map(recording.windows.map((w) => [w.recordedId, w]));
  const lines: string[] = [];
  let current: string | undefined;
  for (const step of recording.steps) {
    if (step.action === "focus" && step.recordedWindowId === current) continue;
    let line = describeStep(step, recording, windows);
    if (!line) continue;
    if (step.action === "focus") current = step.recordedWindowId;
    else if (step.recordedWindowId && step.recordedWindowId !== current) {
      const where = label(windows.get(step.recordedWindowId));
      if (where) line += ` in ${where}`;
      current = step.recordedWindowId;
    }
    if (line !== lines[lines.length - 1]) lines.push(line);
  }
  return lines;
}

/** Each step that reads as an instruction, with that line (no window suffix). */
export function describedSteps(recording: MacroRecording): { step: MacroStep; description: string }[] {
  const windows = new Map(recording.windows.map((w) => [w.recordedId, w]));
  return recording.steps.flatMap((step) => {
    const description = describeStep(step, recording, windows);
    return description ? [{ step, description }] : [];
  });
}

export function isDescribableRecording(recording: MacroRecording): boolean {
  const windows = new Map(recording.windows.map((w) => [w.recordedId, w]));
  return recording.steps.some((step) => describeStep(step, recording, windows) !== undefined);
}

export function macroDocument(recording: MacroRecording): ComposedDocument {
  const title = cutText(recording.displayName?.trim() || "Recorded macro", 96);
  const lines = stepLines(recording);
  const notes = recording.notes?.trim() ? cutText(recording.notes, 400) : "";
  const cadence = cadenceSentence(detectCadence(`${recording.displayName ?? ""}\n${recording.notes ?? ""}`));
  const windowLabels = [...new Set(recording.windows.map(label).filter(Boolean))];
  const inputs = (recording.parameters ?? []).map((p) => p.label).filter(Boolean);
  const tags = recording.tags ?? [];
  const listed = lines.slice(0, MAX_LISTED_LINES);
  const markdown = [
    `# ${title}`,
    "",
    ...(notes ? [notes, ""] : []),
    ...(cadence ? [cadence] : []),
    `Recorded macro${windowLabels.length ? ` in ${windowLabels.join(", ")}` : ""} — ${plural(recording.steps.length, "step")}, replayable from the Macro library.`,
    ...(inputs.length ? [`Inputs that change each run: ${inputs.join(", ")}.`] : []),
    ...(tags.length ? [`Tags: ${tags.join(", ")}.`] : []),
    "",
    ...listed.map((line, index) => `${index + 1}. ${line}`),
    ...(lines.length > listed.length ? ["", `(${lines.length - listed.length} more steps not listed)`] : []),
  ].join("\n");
  return { markdown, title, stepCount: lines.length };
}
