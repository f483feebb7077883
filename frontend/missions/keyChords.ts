// Key presses that act without a second look: a send chord, Alt+S, Shift+Delete — and, where every
// send asks, a bare Enter. Agents and Live Mode gate their keys steps with these findings.

export interface KeyFinding {
  category: "send" | "delete" | "submit";
  reason: string;
}

const MODIFIERS = new Set(["ctrl", "control", "alt", "win", "meta", "cmd", "command", "super"]);
const ENTER_KEYS = new Set(["enter", "return"]);
/** Keys that activate the focused control: a button presses on Enter and on Space. */
const ACTIVATION_KEYS = new Set(["enter", "return", "space"]);

/** The keys of a chord, trimmed and lower-cased; a text is split at "+". */
export function chordKeys(keys: unknown): string[] {
  const list = Array.isArray(keys) ? keys : typeof keys === "string" ? keys.split("+") : [];
  return list
    .filter((k): k is string => typeof k === "string")
    .map((k) => k.trim().toLowerCase())
    .filter(Boolean);
}

export function keyChordFinding(keys: unknown): KeyFinding | null {
  const list = chordKeys(keys);
  const has = (key: string) => list.includes(key);
  if (list.some((k) => ENTER_KEYS.has(k)) && list.some((k) => MODIFIERS.has(k)))
    return { category: "send", reason: `key chord ${list.join("+")} sends in many mail/chat apps` };
  if (list.length === 2 && has("alt") && has("s"))
    return { category: "send", reason: "Alt+S is Send in Outlook and other mail clients" };
  if (has("shift") && (has("delete") || has("del")))
    return { category: "delete", reason: "Shift+Delete permanently deletes" };
  return null;
}

/** Exactly Enter (or Return) alone, which sends or submits in many apps. */
export function bareEnterFinding(keys: unknown): KeyFinding | null {
  const list = chordKeys(keys);
  return list.length === 1 && ENTER_KEYS.has(list[0])
    ? { category: "submit", reason: "Enter sends or submits in many apps" }
    : null;
}

/** The chord ends in Enter, Return or Space (any modifiers): what it does depends on the focus. */
export function endsInActivationKey(keys: unknown): boolean {
  const list = chordKeys(keys);
  return list.length > 0 && ACTIVATION_KEYS.has(list[list.length - 1]);
}
