import { describe, expect, it } from "vitest";
import { bareEnterFinding, keyChordFinding } from "./keyChords";

describe("key chords that need a look first", () => {
  it.each<[unknown, string | null, string?]>([
    [["ctrl", "enter"], "send", "key chord ctrl+enter sends in many mail/chat apps"],
    ["Ctrl+Return", "send", "key chord ctrl+return sends in many mail/chat apps"],
    [[" Meta ", "ENTER"], "send", "key chord meta+enter sends in many mail/chat apps"],
    [["command", "enter"], "send", "key chord command+enter sends in many mail/chat apps"],
    [["alt", "s"], "send", "Alt+S is Send in Outlook and other mail clients"],
    [["alt", "shift", "s"], null],
    [["shift", "del"], "delete", "Shift+Delete permanently deletes"],
    ["shift+Delete", "delete", "Shift+Delete permanently deletes"],
    [["enter"], null],
    [["shift", "enter"], null],
    [["ctrl", "s"], null],
    // Each rule holds for every chord as it goes down, whatever follows, and a token reads as the native side reads it.
    [["alt", "s", "tab"], "send", "Alt+S is Send in Outlook and other mail clients"],
    [["ctrl", "alt", "enter\u0085"], "send", "key chord ctrl+alt+enter sends in many mail/chat apps"],
    ["shift+\u0085delete", "delete", "Shift+Delete permanently deletes"],
    [["ctrl", "enter", "a"], "send", "key chord ctrl+enter+a sends in many mail/chat apps"],
    [["ctrl", "ent\u200ber"], null],
    [[], null],
    [42, null],
  ])("%j → %s", (keys, category, reason) => {
    const finding = keyChordFinding(keys);
    if (category === null) expect(finding).toBeNull();
    else expect(finding).toEqual({ category, reason });
  });

  it.each<[unknown, boolean]>([
    [["enter"], true],
    ["Return", true],
    [[" ENTER "], true],
    [["enter", "enter"], true],
    [["tab", "\u0085return"], true],
    [["ctrl", "enter"], false],
    ["", false],
  ])("a bare Enter in %j: %s", (keys, found) => {
    expect(bareEnterFinding(keys)).toEqual(
      found ? { category: "submit", reason: "Enter sends or submits in many apps" } : null,
    );
  });
});
