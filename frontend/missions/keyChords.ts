// Key presses that act without a second look: a send chord, Alt+S, Shift+Delete — and, where every
// send asks, a bare Enter. Agents and Live Mode gate their keys steps with these findings. Each rule
// is matched against every chord as it goes down (the modifiers held with each key), not only the
// whole list: Alt+S goes down inside ["alt", "s", "tab"] as well.

import {
  chordsAsPressed,
  isActivation,
  isCharacter,
  isNamed,
  keyLabel,
  readChord,
  trimKeyText,
} from "../plan/keyTokens";
import { keysOf } from "../desktop/actionParams";

export interface KeyFinding {
  category: "send" | "delete" | "submit";
  reason: string;
}

/** The keys of a chord as the dispatch sends them: an array as it stands, a text split at "+". */
export function chordKeys(keys: unknown): string[] {
  return keysOf(keys);
}

/** A chord whose tokens do not all read as keys; the dispatch refuses it whole, so it can be no finding. */
export function chordRefusal(keys: unknown): string | null {
  const reading = readChord(chordKeys(keys));
  return reading.ok ? null : reading.error;
}

const pressed = (keys: unknown) => {
  const reading = readChord(chordKeys(keys));
  return reading.ok ? chordsAsPressed(reading.keys) : [];
};

const SEND_MODIFIERS = new Set(["ctrl", "alt", "win"]);

export function keyChordFinding(keys: unknown): KeyFinding | null {
  const written = chordKeys(keys)
    .map((token) => trimKeyText(token).toLowerCase())
    .join("+");
  for (const { modifiers, key } of pressed(keys)) {
    const held = modifiers.map(keyLabel);
    if (isNamed(key, "enter") && held.some((m) => SEND_MODIFIERS.has(m)))
      return { category: "send", reason: `key chord ${written} sends in many mail/chat apps` };
    if (isCharacter(key, "s") && held.length === 1 && held[0] === "alt")
      return { category: "send", reason: "Alt+S is Send in Outlook and other mail clients" };
    if (isNamed(key, "delete") && held.includes("shift"))
      return { category: "delete", reason: "Shift+Delete permanently deletes" };
  }
  return null;
}

/** Enter (or Return) going down with no modifier held, which sends or submits in many apps. */
export function bareEnterFinding(keys: unknown): KeyFinding | null {
  return pressed(keys).some(({ modifiers, key }) => modifiers.length === 0 && isNamed(key, "enter"))
    ? { category: "submit", reason: "Enter sends or submits in many apps" }
    : null;
}

/** An activation key (Enter, Return, Space) goes down somewhere in the chord: what it does depends on the focus. */
export function hasActivationKey(keys: unknown): boolean {
  return pressed(keys).some(({ key }) => isActivation(key));
}
