// What the recorder keeps of an automation step's params, one shape per step kind, and the short
// summary of a recorded step.

import { type Params, keysOf, normalizeActionName } from "../desktop/actionParams";
import { isFiniteNumber } from "../plan/planTypes";
import type { MacroAction, MacroStep, MacroStepParams } from "./macroRecording";

/** A window's screen rectangle, as the desktop service's window list holds it. */
export interface WindowBounds {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** The step kinds an automation report may become, and what the params keep of each. */
type RecordedKind = Exclude<MacroAction, "wait_for">;
const RECORDED_KINDS: ReadonlySet<string> = new Set<RecordedKind>([
  "click",
  "type",
  "keys",
  "scroll",
  "focus",
  "navigate",
  "wait",
]);

export function recordedKindOf(action: string): RecordedKind | null {
  const name = normalizeActionName(action);
  return RECORDED_KINDS.has(name) ? (name as RecordedKind) : null;
}

/** A fraction in 0..1; a non-finite value becomes 0. */
export function clampFraction(value: number): number {
  return Number.isFinite(value) ? Math.min(1, Math.max(0, value)) : 0;
}

function hasSize(bounds: WindowBounds | undefined): bounds is WindowBounds {
  return (
    bounds !== undefined &&
    isFiniteNumber(bounds.x) &&
    isFiniteNumber(bounds.y) &&
    isFiniteNumber(bounds.width) &&
    isFiniteNumber(bounds.height) &&
    bounds.width > 0 &&
    bounds.height > 0
  );
}

/** The click point as fractions of the window, or null without bounds of positive size. */
export function screenFractions(screenX: number, screenY: number, bounds: WindowBounds | undefined) {
  if (!hasSize(bounds)) return null;
  return {
    relX: clampFraction((screenX - bounds.x) / bounds.width),
    relY: clampFraction((screenY - bounds.y) / bounds.height),
  };
}

function numberOr(value: unknown, fallback: number): number {
  if (value === undefined || value === null) return fallback;
  return Number(value);
}

function clickFractions(params: Params, bounds: WindowBounds | undefined): { relX: number; relY: number } {
  if (!hasSize(bounds)) return { relX: 0.5, relY: 0.5 };
  if (isFiniteNumber(params.screenX) && isFiniteNumber(params.screenY)) {
    return screenFractions(params.screenX, params.screenY, bounds)!;
  }
  const x = numberOr(params.relX ?? params.x, 0);
  const y = numberOr(params.relY ?? params.y, 0);
  // A replayed step already holds fractions; other clicks give pixels within the window.
  if (params.normalizedRel === true) return { relX: clampFraction(x), relY: clampFraction(y) };
  return { relX: clampFraction(x / bounds.width), relY: clampFraction(y / bounds.height) };
}

function typedText(params: Params): string {
  for (const key of ["text", "content", "prompt", "message"])
    if (typeof params[key] === "string") return params[key] as string;
  return "";
}

function copyTexts(from: Params, to: MacroStepParams, keys: readonly string[]): void {
  for (const key of keys) if (typeof from[key] === "string") to[key] = from[key];
}

function copyNumbers(from: Params, to: MacroStepParams, keys: readonly string[]): void {
  for (const key of keys) if (isFiniteNumber(from[key])) to[key] = from[key];
}

const SHAPES: Record<
  RecordedKind,
  (params: Params, windowId: string, bounds: WindowBounds | undefined) => MacroStepParams
> = {
  click: (params, windowId, bounds) => {
    const shaped: MacroStepParams = { type: "click", windowId, ...clickFractions(params, bounds) };
    if (params.button !== undefined) shaped.button = params.button as MacroStepParams["button"];
    if (params.clickCount !== undefined) shaped.clickCount = params.clickCount as number;
    return shaped;
  },
  // A masked entry's text never reaches the record; its reference does.
  type: (params, windowId) =>
    params.masked === true
      ? { type: "type", windowId, text: "", masked: true }
      : { type: "type", windowId, text: typedText(params) },
  keys: (params, windowId) => ({ type: "keys", windowId, keys: keysOf(params.keys) }),
  scroll: (params, windowId) => {
    const shaped: MacroStepParams = { type: "scroll", windowId };
    copyNumbers(params, shaped, ["relX", "relY"]);
    const delta = [params.delta, params.scroll, params.amount].find(isFiniteNumber);
    if (delta !== undefined) shaped.delta = delta;
    return shaped;
  },
  focus: (_params, windowId) => ({ type: "focus", windowId }),
  navigate: (params, windowId) => {
    const shaped: MacroStepParams = { windowId };
    copyTexts(params, shaped, ["url", "href", "target", "command"]);
    return shaped;
  },
  wait: (params, windowId) => {
    const shaped: MacroStepParams = { type: "wait", windowId };
    copyNumbers(params, shaped, ["duration", "ms", "timeout"]);
    return shaped;
  },
};

/**
 * The params an automation step is recorded with, shaped by the params' own `type` (else the
 * action); null for a kind the recorder does not keep.
 */
export function shapeAutomationParams(
  action: RecordedKind,
  params: Params,
  windowId: string,
  bounds: WindowBounds | undefined,
): { kind: RecordedKind; params: MacroStepParams } | null {
  const kind = typeof params.type === "string" ? recordedKindOf(params.type) : action;
  if (kind === null) return null;
  return { kind, params: SHAPES[kind](params, windowId, bounds) };
}

const TYPED_SUMMARY_LENGTH = 24;

function firstDefined(params: MacroStepParams, keys: readonly string[]): unknown {
  for (const key of keys) if (params[key] !== undefined && params[key] !== null) return params[key];
  return undefined;
}

/** The short line the recorder's status and the lists show for a step. */
export function summarizeRecordedStep(step: Pick<MacroStep, "action" | "params">): string {
  const p = step.params;
  switch (step.action) {
    case "click": {
      const at = `click ${Math.round((p.relX ?? 0) * 100)}%,${Math.round((p.relY ?? 0) * 100)}%`;
      return p.button && p.button !== "left" ? `${at} (${p.button})` : at;
    }
    case "type": {
      const text = p.text ?? "";
      const shown = text.length > TYPED_SUMMARY_LENGTH ? `${text.slice(0, TYPED_SUMMARY_LENGTH)}…` : text;
      return `type "${shown}"`;
    }
    case "keys":
      return `keys ${(p.keys ?? []).join("+")}`;
    case "scroll":
      return `scroll ${p.delta ?? "?"}`;
    case "focus":
      return "focus";
    case "navigate":
      return `navigate ${String(firstDefined(p, ["url", "href", "target", "command"]) ?? "")}`;
    case "wait":
      return `wait ${String(firstDefined(p, ["duration", "ms", "timeout"]) ?? "")}ms`;
    default:
      return step.action;
  }
}
