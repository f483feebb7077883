// Key tokens mapped to what the DevTools input domain expects. A token is read only by the one
// reading of a key (plan/keyTokens), so a page presses exactly the key the gate judged, and a
// token that reading refuses is refused here with the same text.

import { type Key, type KeyName, readKeyToken } from "../plan/keyTokens";

export interface KeyDescriptor {
  key: string;
  code: string;
  /** The Windows virtual-key code. */
  vk: number;
  text?: string;
}

export type KeyDescriptorReading = { ok: true; descriptor: KeyDescriptor } | { ok: false; error: string };

type ModifierName = "control" | "alt" | "shift" | "win";
type PressedName = Exclude<KeyName, ModifierName>;

const MODIFIER_BITS: Readonly<Record<ModifierName, number>> = { alt: 1, control: 2, win: 4, shift: 8 };

const functionKey = (n: number): KeyDescriptor => ({ key: `F${n}`, code: `F${n}`, vk: 111 + n });

const NAMED_KEYS: Readonly<Record<PressedName, KeyDescriptor>> = {
  enter: { key: "Enter", code: "Enter", vk: 13 },
  tab: { key: "Tab", code: "Tab", vk: 9 },
  escape: { key: "Escape", code: "Escape", vk: 27 },
  backspace: { key: "Backspace", code: "Backspace", vk: 8 },
  delete: { key: "Delete", code: "Delete", vk: 46 },
  up: { key: "ArrowUp", code: "ArrowUp", vk: 38 },
  down: { key: "ArrowDown", code: "ArrowDown", vk: 40 },
  left: { key: "ArrowLeft", code: "ArrowLeft", vk: 37 },
  right: { key: "ArrowRight", code: "ArrowRight", vk: 39 },
  home: { key: "Home", code: "Home", vk: 36 },
  end: { key: "End", code: "End", vk: 35 },
  pageup: { key: "PageUp", code: "PageUp", vk: 33 },
  pagedown: { key: "PageDown", code: "PageDown", vk: 34 },
  f1: functionKey(1),
  f2: functionKey(2),
  f3: functionKey(3),
  f4: functionKey(4),
  f5: functionKey(5),
  f6: functionKey(6),
  f7: functionKey(7),
  f8: functionKey(8),
  f9: functionKey(9),
  f10: functionKey(10),
  f11: functionKey(11),
  f12: functionKey(12),
};

/** Characters whose physical key is not named by the character itself. */
const CHARACTER_KEYS: Readonly<Record<string, KeyDescriptor>> = {
  " ": { key: " ", code: "Space", vk: 32, text: " " },
  "+": { key: "+", code: "Equal", vk: 187, text: "+" },
  "-": { key: "-", code: "Minus", vk: 189, text: "-" },
};

const isModifierName = (name: KeyName): name is ModifierName => Object.hasOwn(MODIFIER_BITS, name);

/** The DevTools description of a key that is pressed (no modifier); a modifier only sets a bit. */
export function descriptorOfKey(key: Key): KeyDescriptor {
  if (key.kind === "named") {
    if (isModifierName(key.name)) return { key: "", code: "", vk: 0 };
    return { ...NAMED_KEYS[key.name] };
  }
  const char = key.character;
  const known = CHARACTER_KEYS[char];
  if (known) return { ...known };
  // Only Latin letters and digits have a physical key code of their own.
  if (/^[a-z]$/i.test(char)) {
    const upper = char.toUpperCase();
    return { key: char, code: `Key${upper}`, vk: upper.charCodeAt(0), text: char };
  }
  if (/^[0-9]$/.test(char)) return { key: char, code: `Digit${char}`, vk: char.charCodeAt(0), text: char };
  return { key: char, code: "", vk: 0, text: char };
}

/** The DevTools description of a token, or the reading's refusal ("unknown key token: …"). */
export function keyDescriptor(token: string): KeyDescriptorReading {
  const reading = readKeyToken(token);
  return reading.ok ? { ok: true, descriptor: descriptorOfKey(reading.key) } : reading;
}

/** The DevTools modifier bit of a key, 0 when it is no modifier. */
export function modifierBitOfKey(key: Key): number {
  return key.kind === "named" && isModifierName(key.name) ? MODIFIER_BITS[key.name] : 0;
}

/** The DevTools modifier bit of a token, 0 when it reads as no modifier or does not read at all. */
export function modifierBit(token: string): number {
  const reading = readKeyToken(token);
  return reading.ok ? modifierBitOfKey(reading.key) : 0;
}
