// The one reading of a key token. The native key parser presses what this reads, so everything
// that judges or maps a key (the dispatch gate, the chord rules, plan findings, Live Mode, the page
// key mapping) reads a token here: the same white space trimmed (Unicode's White_Space property,
// as the native side trims), the same case folding, the same table of names and the same rule for
// a single character. A token this refuses is refused on every road.

/** Unicode's White_Space property: exactly what the native parser trims from a token. */
const WHITE_SPACE = new Set([
  0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x20, 0x85, 0xa0, 0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006,
  0x2007, 0x2008, 0x2009, 0x200a, 0x2028, 0x2029, 0x202f, 0x205f, 0x3000,
]);

export const isKeyWhiteSpace = (codePoint: number) => WHITE_SPACE.has(codePoint);

/** The text without the white space around it, by the native rule (not `String.prototype.trim`). */
export function trimKeyText(text: string): string {
  const points = Array.from(text);
  let start = 0;
  let end = points.length;
  while (start < end && WHITE_SPACE.has(points[start].codePointAt(0) ?? 0)) start++;
  while (end > start && WHITE_SPACE.has(points[end - 1].codePointAt(0) ?? 0)) end--;
  return points.slice(start, end).join("");
}

export type KeyName =
  | "control"
  | "alt"
  | "shift"
  | "win"
  | "enter"
  | "escape"
  | "tab"
  | "delete"
  | "backspace"
  | "up"
  | "down"
  | "left"
  | "right"
  | "home"
  | "end"
  | "pageup"
  | "pagedown"
  | `f${1 | 2 | 3 | 4 | 5 | 6 | 7 | 8 | 9 | 10 | 11 | 12}`;

/** A key as the native side presses it: a named key, or one UTF-16 character typed as itself. */
export type Key = { kind: "named"; name: KeyName } | { kind: "character"; character: string };

export type KeyReading = { ok: true; key: Key; token: string } | { ok: false; error: string };

const named = (name: KeyName): Key => ({ kind: "named", name });
const character = (value: string): Key => ({ kind: "character", character: value });

const NAMES: ReadonlyMap<string, Key> = new Map<string, Key>([
  ["ctrl", named("control")],
  ["control", named("control")],
  ["alt", named("alt")],
  ["shift", named("shift")],
  ["win", named("win")],
  ["cmd", named("win")],
  ["meta", named("win")],
  ["super", named("win")],
  ["command", named("win")],
  ["enter", named("enter")],
  ["return", named("enter")],
  ["esc", named("escape")],
  ["escape", named("escape")],
  ["tab", named("tab")],
  ["del", named("delete")],
  ["delete", named("delete")],
  ["backspace", named("backspace")],
  ["space", character(" ")],
  ["plus", character("+")],
  ["+", character("+")],
  ["minus", character("-")],
  ["-", character("-")],
  ["up", named("up")],
  ["down", named("down")],
  ["left", named("left")],
  ["right", named("right")],
  ["home", named("home")],
  ["end", named("end")],
  ["pageup", named("pageup")],
  ["pagedown", named("pagedown")],
  ...Array.from({ length: 12 }, (_, i) => [`f${i + 1}`, named(`f${i + 1}` as KeyName)] as [string, Key]),
]);

/** The key names a plan may write, as the table knows them. */
export const KEY_TOKEN_NAMES: readonly string[] = [...NAMES.keys()];

export function readKeyToken(raw: string): KeyReading {
  const token = trimKeyText(raw);
  if (token === "") return { ok: false, error: "empty key token" };
  const key = NAMES.get(token.toLowerCase());
  if (key) return { ok: true, key, token };
  // One UTF-16 unit, as the native side counts a character; its case stays as written.
  if (token.length === 1) return { ok: true, key: character(token), token };
  return { ok: false, error: `unknown key token: ${token}` };
}

export type ChordReading = { ok: true; keys: Key[] } | { ok: false; error: string };

/** Every token of a chord read, or the first one's refusal: a chord goes out whole or not at all. */
export function readChord(tokens: readonly string[]): ChordReading {
  const keys: Key[] = [];
  for (const token of tokens) {
    const reading = readKeyToken(token);
    if (!reading.ok) return reading;
    keys.push(reading.key);
  }
  return { ok: true, keys };
}

const MODIFIERS: ReadonlySet<KeyName> = new Set(["control", "alt", "shift", "win"]);

export const isModifier = (key: Key) => key.kind === "named" && MODIFIERS.has(key.name);

/** Enter and Space press the focused control on key-down. */
export const isActivation = (key: Key) =>
  (key.kind === "named" && key.name === "enter") || (key.kind === "character" && key.character === " ");

export const isNamed = (key: Key, name: KeyName) => key.kind === "named" && key.name === name;

/** A character key as it reads case-insensitively ("S" and "s" are one key with or without Shift). */
export const isCharacter = (key: Key, value: string) =>
  key.kind === "character" && key.character.toLowerCase() === value;

/** How a key reads in a text for the user: "ctrl", "enter", "space", "s". */
export function keyLabel(key: Key): string {
  if (key.kind === "named") return key.name === "control" ? "ctrl" : key.name;
  return key.character === " " ? "space" : key.character;
}

/**
 * The chords as the keys go down: at each key that is no modifier, the modifiers held before it
 * with that key. `["alt","s","tab"]` holds Alt+S before Tab goes down.
 */
export function chordsAsPressed(keys: readonly Key[]): { modifiers: Key[]; key: Key }[] {
  const held: Key[] = [];
  const chords: { modifiers: Key[]; key: Key }[] = [];
  for (const key of keys) {
    if (isModifier(key)) {
      if (!held.some((h) => h.kind === "named" && key.kind === "named" && h.name === key.name)) held.push(key);
    } else chords.push({ modifiers: [...held], key });
  }
  return chords;
}
