import { describe, expect, it } from "vitest";
import { isLongValue, orderedParamKeys, paramText, parseEditedValue, previewText } from "./paramValues";
import { insertVariable, swapVariable } from "./variables";

describe("param chips", () => {
  it("order the known keys first, then the rest as stored", () => {
    expect(orderedParamKeys({ zeta: 1, ms: 2, url: "u", windowId: "w", description: "d", keys: [] })).toEqual([
      "description",
      "url",
      "keys",
      "ms",
      "zeta",
      "windowId",
    ]);
  });

  it.each([
    ["duration", "2500", 1000, 2500],
    ["duration", "soon", 1000, 1000],
    ["duration", "", 1000, 1000],
    ["keys", "ctrl + shift+t", ["ctrl", "l"], ["ctrl", "shift", "t"]],
    ["keys", "enter", ["ctrl", "l"], ["enter"]],
    ["keys", "ctrl+l", "enter", ["ctrl", "l"]],
    ["keys", "enter", "tab", "enter"],
    [
      "postcondition",
      '{"kind":"url_contains","expected":"q3"}',
      { kind: "x" },
      { kind: "url_contains", expected: "q3" },
    ],
    ["postcondition", "{broken", { kind: "x" }, { kind: "x" }],
    ["text", "42", "old", "42"],
  ])("an edit of %s to %j over %j stores %j", (key, text, old, stored) => {
    expect(parseEditedValue(key, text, old)).toEqual(stored);
  });

  it("write keys joined by + and cut previews at 96 characters", () => {
    expect(paramText("keys", ["ctrl", "l"])).toBe("ctrl+l");
    expect(previewText("a".repeat(120))).toBe(`${"a".repeat(95)}…`);
    expect(isLongValue("text", "a".repeat(109))).toBe(false);
    expect(isLongValue("text", "a".repeat(110))).toBe(true);
    expect(isLongValue("text", "one\ntwo")).toBe(true);
  });
});

describe("variables in text params", () => {
  it("insert {{key}} at the cursor", () => {
    expect(insertVariable("Total: ", 7, "report")).toEqual({ text: "Total: {{report}}", cursor: 17 });
    expect(insertVariable("ab", 1, "x")).toEqual({ text: "a{{x}}b", cursor: 6 });
  });

  it("swap only a placeholder's name, keeping its filters and fallback", () => {
    const text = "A {{ report | number || 0 }} and {{report.total|trim}}";
    expect(swapVariable(text, 0, "vault.q3")).toBe("A {{ vault.q3 | number || 0 }} and {{report.total|trim}}");
    expect(swapVariable(text, 1, "row")).toBe("A {{ report | number || 0 }} and {{row|trim}}");
    expect(swapVariable(text, 2, "row")).toBe(text);
  });
});
