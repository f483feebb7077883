// Key presses that act without a second look: a send chord, Alt+S, Shift+Delete — and, where every
// send asks, a bare Enter. Agents and Live Mode gate their keys steps with these findings.

export interface KeyFinding {
  category: "send" | "delete" | "submit";
  reason: string;
}

const MODIFIERS = new Set(["ctrl", "control", "alt", "win", "meta", "cmd", "super"]);
const ENTER_KEYS = new Set(["enter", "return"]);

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
