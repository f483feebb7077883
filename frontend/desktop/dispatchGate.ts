// The hook a dispatch calls just before an input that can press something: a click at the point it
// resolved to, and each activation key (Enter, Return, Space, or a typed line break) with the
// control that holds the focus when that key goes down. Whoever dispatches for someone other than
// the user (an agent, Live Mode) hands one in; the dispatch itself decides what is hit, so the
// hook judges exactly that. A refusal stops the dispatch before the input; nothing is held down
// while the hook waits.

import { type Key, isActivation, isModifier, keyLabel, readKeyToken } from "../plan/keyTokens";
import type { TargetIdentity } from "./actionTargets";

export type GatedInput =
  | {
      kind: "click";
      windowId: string;
      point: { x: number; y: number };
      /** Null when nothing could be read at the point. */
      element: TargetIdentity | null;
    }
  | {
      kind: "activation";
      windowId: string;
      /** A key of a chord, or a line break of typed text. */
      via: "keys" | "text";
      key: string;
      /** Null when the focused control could not be read. */
      focused: TargetIdentity | null;
    };

export type GateVerdict = { proceed: true } | { proceed: false; message: string };

/**
 * A gate's answer for one input it has read: go on, refuse, or ask the user. The question is
 * waited for outside the dispatch's hold on the desktop; once answered, the target is read again
 * and the approval counts only for the very target it named.
 */
export type GateDecision = GateVerdict | { ask: () => Promise<GateVerdict> };

export type DispatchGate = (input: GatedInput) => GateDecision | Promise<GateDecision>;

/**
 * Who an input is for: the user, or someone acting for them through a gate (an agent, an agent's
 * run, Live Mode). Every dispatch names one; there is no default.
 */
export type Actor = { kind: "user" } | { kind: "agent" | "live"; gate: DispatchGate };

export const USER: Actor = { kind: "user" };

export const agentActor = (gate: DispatchGate): Actor => ({ kind: "agent", gate });

export const PROCEED: GateVerdict = { proceed: true };

/** The verdict a decision comes to: its question answered where it asks one. */
export async function verdictOf(decision: GateDecision | Promise<GateDecision>): Promise<GateVerdict> {
  const decided = await decision;
  return "ask" in decided ? decided.ask() : decided;
}

/** The text an agent's or Live Mode's input on this application's own window is refused with. */
export const OWN_WINDOW_REFUSAL = "refused: agents cannot act on Corvanthe Halyx itself.";

/** Whether two readings name the same target: an approval carries over only to the target it named. */
export function sameTarget(a: GatedInput, b: GatedInput): boolean {
  if (a.kind !== b.kind || a.windowId !== b.windowId) return false;
  const same = (x: TargetIdentity | null, y: TargetIdentity | null) =>
    (x === null) === (y === null) &&
    (x?.name ?? "") === (y?.name ?? "") &&
    (x?.automationId ?? "") === (y?.automationId ?? "") &&
    (x?.controlType ?? "") === (y?.controlType ?? "");
  if (a.kind === "click" && b.kind === "click")
    return a.point.x === b.point.x && a.point.y === b.point.y && same(a.element, b.element);
  if (a.kind === "activation" && b.kind === "activation")
    return a.via === b.via && a.key === b.key && same(a.focused, b.focused);
  return false;
}

/** Whether a key token presses the focused control (Enter, Return, Space), read as the native side reads it. */
export function isActivationKey(token: string): boolean {
  const reading = readKeyToken(token);
  return reading.ok && isActivation(reading.key);
}

export interface ChordPart {
  /** The keys to send in one chord. */
  keys: string[];
  /** The activation key the part starts with; none for the part before the first one. */
  activation: string | null;
}

/**
 * A chord cut before each activation key. Each later part presses again the modifiers held before
 * its activation key, so the keys go down as they would have in the whole chord. The tokens are
 * read as the native side reads them; an unreadable one stays in its part, for the dispatch to refuse.
 */
export function chordParts(keys: readonly string[]): ChordPart[] {
  const parts: ChordPart[] = [];
  let current: ChordPart = { keys: [], activation: null };
  const held: { token: string; key: Key }[] = [];
  for (const token of keys) {
    const reading = readKeyToken(token);
    if (reading.ok && isActivation(reading.key)) {
      if (current.keys.length > 0) parts.push(current);
      current = { keys: [...held.map((h) => h.token), token], activation: token };
    } else current.keys.push(token);
    if (reading.ok && isModifier(reading.key) && !held.some((h) => keyLabel(h.key) === keyLabel(reading.key)))
      held.push({ token, key: reading.key });
  }
  if (current.keys.length > 0) parts.push(current);
  return parts;
}

export interface TextPart {
  text: string;
  /** True when the part starts with a line break ("\r\n" counts as one). */
  breaks: boolean;
}

/**
 * Characters some layer turns into a line break or a press: the native typing and edit controls
 * take "\n" and "\r" as Enter; rich edits and pages may take the others as a paragraph or line end.
 */
const LINE_BREAKS: ReadonlySet<string> = new Set(["\n", "\r", "\u000b", "\u000c", "\u0085", "\u2028", "\u2029"]);

export const isLineBreak = (character: string) => LINE_BREAKS.has(character);

export const hasLineBreak = (text: string) => Array.from(text).some(isLineBreak);

/** Typed text cut before each line break. */
export function textParts(text: string): TextPart[] {
  const parts: TextPart[] = [];
  let start = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (!LINE_BREAKS.has(c)) continue;
    if (i > start) parts.push({ text: text.slice(start, i), breaks: LINE_BREAKS.has(text[start]) });
    start = i;
    if (c === "\r" && text[i + 1] === "\n") i++;
  }
  if (start < text.length) parts.push({ text: text.slice(start), breaks: LINE_BREAKS.has(text[start]) });
  return parts;
}
