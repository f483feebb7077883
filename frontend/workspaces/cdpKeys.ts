// Key names as plans write them, mapped to what the DevTools input domain expects.

export interface KeyDescriptor {
  key: string;
  code: string;
  /** The Windows virtual-key code. */
  vk: number;
  text?: string;
}

const NAMED_KEYS: Record<string, KeyDescriptor> = {
  enter: { key: "Enter", code: "Enter", vk: 13 },
  return: { key: "Enter", code: "Enter", vk: 13 },
  tab: { key: "Tab", code: "Tab", vk: 9 },
  esc: { key: "Escape", code: "Escape", vk: 27 },
  escape: { key: "Escape", code: "Escape", vk: 27 },
  backspace: { key: "Backspace", code: "Backspace", vk: 8 },
  delete: { key: "Delete", code: "Delete", vk: 46 },
  del: { key: "Delete", code: "Delete", vk: 46 },
  space: { key: " ", code: "Space", vk: 32, text: " " },
  up: { key: "ArrowUp", code: "ArrowUp", vk: 38 },
  down: { key: "ArrowDown", code: "ArrowDown", vk: 40 },
  left: { key: "ArrowLeft", code: "ArrowLeft", vk: 37 },
  right: { key: "ArrowRight", code: "ArrowRight", vk: 39 },
  home: { key: "Home", code: "Home", vk: 36 },
  end: { key: "End", code: "End", vk: 35 },
  pageup: { key: "PageUp", code: "PageUp", vk: 33 },
  pagedown: { key: "PageDown", code: "PageDown", vk: 34 },
  plus: { key: "+", code: "Equal", vk: 187 },
  minus: { key: "-", code: "Minus", vk: 189 },
};

export function keyDescriptor(name: string): KeyDescriptor {
  const functionKey = /^f(\d{1,2})$/i.exec(name);
  if (functionKey)
    return { key: `F${Number(functionKey[1])}`, code: `F${Number(functionKey[1])}`, vk: 111 + Number(functionKey[1]) };
  const named = NAMED_KEYS[name.toLowerCase()];
  if (named) return { ...named };
  const characters = Array.from(name);
  const char = characters.length === 1 ? name : (characters[0] ?? "").toLowerCase();
  if (char === "") return { key: "", code: "", vk: 0 };
  // Only Latin letters and digits have a physical key code of their own.
  if (/^[a-z]$/i.test(char)) {
    const upper = char.toUpperCase();
    return { key: char, code: `Key${upper}`, vk: upper.charCodeAt(0), text: char };
  }
  if (/^[0-9]$/.test(char)) return { key: char, code: `Digit${char}`, vk: char.charCodeAt(0), text: char };
  return { key: char, code: "", vk: 0, text: char };
}

const MODIFIER_BITS: Record<string, number> = {
  alt: 1,
  ctrl: 2,
  control: 2,
  win: 4,
  meta: 4,
  super: 4,
  cmd: 4,
  command: 4,
  shift: 8,
};

/** The DevTools modifier bit of a key name, 0 when it is no modifier. */
export function modifierBit(name: string): number {
  return MODIFIER_BITS[name.toLowerCase()] ?? 0;
}
