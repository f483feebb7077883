import { describe, expect, it } from "vitest";
import { engineLogLabel, isPaletteShortcut, splitEngineLogLine, tailorBadge } from "./frameModel";
import { goalKeyAction } from "../missions/views/define/goalKeys";

describe("frame details", () => {
  const key = (k: string, mods: Partial<{ ctrlKey: boolean; metaKey: boolean; shiftKey: boolean }> = {}) => ({
    key: k,
    ctrlKey: false,
    metaKey: false,
    shiftKey: false,
    ...mods,
  });

  it.each([
    [key("k", { ctrlKey: true }), true],
    [key("K", { metaKey: true }), true],
    [key("k"), false],
    [key("j", { ctrlKey: true }), false],
  ])("palette shortcut %j → %s", (event, expected) => {
    expect(isPaletteShortcut(event)).toBe(expected);
  });

  it.each([
    [key("ArrowUp", { ctrlKey: true }), false, "older"],
    [key("ArrowDown", { ctrlKey: true }), false, "newer"],
    [key("Enter"), false, "compile"],
    [key("Enter", { shiftKey: true }), false, null],
    [key("Escape"), true, "stopDictation"],
    [key("Escape"), false, null],
  ] as const)("goal key %j (dictating %s) → %s", (event, dictating, expected) => {
    expect(goalKeyAction(event, dictating)).toBe(expected);
  });

  it.each([
    [0, null],
    [9, "9"],
    [10, "9+"],
  ])("Tailor badge for %d candidates is %j", (count, badge) => {
    expect(tailorBadge(count)).toBe(badge);
  });

  it("labels and colours engine log lines", () => {
    expect(engineLogLabel(1)).toBe("1 line");
    expect(engineLogLabel(0)).toBe("0 lines");
    expect(splitEngineLogLine("[10:00:01] Step ERROR here")).toEqual({
      prefix: "[10:00:01]",
      rest: " Step ERROR here",
      tone: "error",
    });
    expect(splitEngineLogLine("Mission Completed")).toMatchObject({ prefix: "", tone: "success" });
  });
});
