// The hook a dispatch calls just before an input that can press something: a click at the point it
// resolved to, and each activation key (Enter, Return, Space, or a typed line break) with the
// control that holds the focus when that key goes down. Whoever dispatches for someone other than
// the user (an agent, Live Mode) hands one in; the dispatch itself decides what is hit, so the
// hook judges exactly that. A refusal stops the dispatch before the input; nothing is held down
// while the hook waits.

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

export type DispatchGate = (input: GatedInput) => Promise<GateVerdict>;

export interface DispatchOptions {
  gate?: DispatchGate;
}

export const PROCEED: GateVerdict = { proceed: true };

/** Keys that press the focused control on key-down. */
const ACTIVATION_KEYS: ReadonlySet<string> = new Set([
  "enter",
  "return",
  "space",
  "numpadenter",
  "numpad_enter",
  "kp_enter",
  " ",
]);
/** Keys a chord holds while the keys after them go down; pressed again when a chord is split. */
const HELD_MODIFIERS: ReadonlySet<string> = new Set([
  "ctrl",
  "control",
  "alt",
  "shift",
  "win",
  "meta",
  "cmd",
  "command",
  "super",
]);

const tokenOf = (key: string) => (key.trim() === "" && key !== "" ? " " : key.trim().toLowerCase());

export function isActivationKey(key: string): boolean {
  return ACTIVATION_KEYS.has(tokenOf(key));
}

export interface ChordPart {
  /** The keys to send in one chord. */
  keys: string[];
  /** The activation key the part starts with; none for the part before the first one. */
  activation: string | null;
}

/**
 * A chord cut before each activation key. Each later part presses again the modifiers held before
 * its activation key, so the keys go down as they would have in the whole chord.
 */
export function chordParts(keys: readonly string[]): ChordPart[] {
  const parts: ChordPart[] = [];
  let current: ChordPart = { keys: [], activation: null };
  const held: string[] = [];
  for (const key of keys) {
    if (isActivationKey(key)) {
      if (current.keys.length > 0) parts.push(current);
      current = { keys: [...held, key], activation: key };
    } else current.keys.push(key);
    const token = tokenOf(key);
    if (HELD_MODIFIERS.has(token) && !held.some((k) => tokenOf(k) === token)) held.push(key);
  }
  if (current.keys.length > 0) parts.push(current);
  return parts;
}

export interface TextPart {
  text: string;
  /** True when the part starts with a line break ("\r\n" counts as one). */
  breaks: boolean;
}

/** Typed text cut before each line break. */
export function textParts(text: string): TextPart[] {
  const parts: TextPart[] = [];
  let start = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c !== "\n" && c !== "\r") continue;
    if (i > start) parts.push({ text: text.slice(start, i), breaks: isBreak(text, start) });
    start = i;
    if (c === "\r" && text[i + 1] === "\n") i++;
  }
  if (start < text.length) parts.push({ text: text.slice(start), breaks: isBreak(text, start) });
  return parts;
}

function isBreak(text: string, at: number): boolean {
  return text[at] === "\n" || text[at] === "\r";
}
