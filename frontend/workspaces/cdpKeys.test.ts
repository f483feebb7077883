import { describe, expect, it } from "vitest";
import { KEY_TOKEN_NAMES, isActivation, readKeyToken } from "../plan/keyTokens";
import { seededPicks } from "../testing/seededRandom.mjs";
import { type KeyDescriptor, keyDescriptor, modifierBit } from "./cdpKeys";

const pressed = (token: string): KeyDescriptor => {
  const reading = keyDescriptor(token);
  if (!reading.ok) throw new Error(`${JSON.stringify(token)} refused: ${reading.error}`);
  return reading.descriptor;
};

describe("page key descriptors, read through the one key reading", () => {
  it.each([
    ["F12", { key: "F12", code: "F12", vk: 123 }],
    ["f1", { key: "F1", code: "F1", vk: 112 }],
    ["Enter", { key: "Enter", code: "Enter", vk: 13 }],
    ["return", { key: "Enter", code: "Enter", vk: 13 }],
    ["ESC", { key: "Escape", code: "Escape", vk: 27 }],
    ["del", { key: "Delete", code: "Delete", vk: 46 }],
    ["PageDown", { key: "PageDown", code: "PageDown", vk: 34 }],
    ["Plus", { key: "+", code: "Equal", vk: 187, text: "+" }],
    ["+", { key: "+", code: "Equal", vk: 187, text: "+" }],
    ["minus", { key: "-", code: "Minus", vk: 189, text: "-" }],
    ["Space", { key: " ", code: "Space", vk: 32, text: " " }],
    ["a", { key: "a", code: "KeyA", vk: 65, text: "a" }],
    ["T", { key: "T", code: "KeyT", vk: 84, text: "T" }],
    ["1", { key: "1", code: "Digit1", vk: 49, text: "1" }],
    ["é", { key: "é", code: "", vk: 0, text: "é" }],
    ["?", { key: "?", code: "", vk: 0, text: "?" }],
    // White space is trimmed by the native rule: U+0085 and U+3000 go, as do CR and a blank.
    ["\u0085space", { key: " ", code: "Space", vk: 32, text: " " }],
    ["enter\u3000", { key: "Enter", code: "Enter", vk: 13 }],
    [" x", { key: "x", code: "KeyX", vk: 88, text: "x" }],
    ["\rx", { key: "x", code: "KeyX", vk: 88, text: "x" }],
  ])("%j presses %j", (token, expected) => {
    expect(pressed(token)).toEqual(expected);
  });

  it.each([
    ["Tea", "unknown key token: Tea"],
    ["F123", "unknown key token: F123"],
    ["f13", "unknown key token: f13"],
    ["x enter", "unknown key token: x enter"],
    // U+FEFF is no white space to the native side: the token stays two characters long.
    ["\ufeffspace", "unknown key token: \ufeffspace"],
    ["\u{1F600}", "unknown key token: \u{1F600}"],
    ["", "empty key token"],
    ["\u0085\u2028 ", "empty key token"],
  ])("%j is refused with %j", (token, error) => {
    expect(keyDescriptor(token)).toEqual({ ok: false, error });
  });

  it.each([
    ["alt", 1],
    ["Ctrl", 2],
    ["control", 2],
    ["WIN", 4],
    ["meta", 4],
    ["super", 4],
    ["cmd", 4],
    ["command", 4],
    ["shift", 8],
    ["\u0085shift", 8],
    ["t", 0],
    ["altgr", 0],
    ["shift x", 0],
  ])("modifier %j is %i", (token, bit) => {
    expect(modifierBit(token)).toBe(bit);
  });

  it("presses Enter or Space exactly when the key reading reads an activation key, for generated tokens", () => {
    const seed = Number(process.env.HALYX_KEY_SEED ?? Date.now() % 2 ** 31);
    console.log(`page key mapping: seed=${seed}`);
    const g = seededPicks(seed);
    // White space of either notion, default-ignorable characters, and line breaks.
    const around = [
      "",
      " ",
      "\t",
      "\r",
      "\n",
      "\v",
      "\f",
      "\u0085",
      "\u00a0",
      "\u1680",
      "\u2000",
      "\u200b",
      "\u200d",
      "\u2028",
      "\u2029",
      "\u202f",
      "\u205f",
      "\u3000",
      "\ufeff",
      "\u00ad",
      "\u034f",
      "\u180e",
      "\u2060",
    ];
    const cores = [...KEY_TOKEN_NAMES, "x", "X", "1", "numpadenter", "kp_enter", "f13", "sp", "ace", "e"];
    const caseOf = (text: string) => (g.chance(0.5) ? text.toUpperCase() : text);
    for (let n = 0; n < 3000; n++) {
      const core = caseOf(g.pick(cores));
      const cut = g.int(core.length + 1);
      const token =
        g.pick(around) +
        (g.chance(0.2) ? core.slice(0, cut) + g.pick(around) + core.slice(cut) : core) +
        g.pick(around);
      const reading = readKeyToken(token);
      const mapped = keyDescriptor(token);
      const context = `seed ${seed} case ${n}: ${JSON.stringify(token)}`;
      expect(mapped.ok, context).toBe(reading.ok);
      if (!reading.ok || !mapped.ok) {
        if (!mapped.ok) expect(mapped.error, context).toBe(reading.ok ? "" : reading.error);
        continue;
      }
      const d = mapped.descriptor;
      const activates = d.key === "Enter" || d.key === " " || d.code === "Enter" || d.code === "Space" || d.vk === 13;
      expect(activates, context).toBe(isActivation(reading.key));
    }
  });
});
