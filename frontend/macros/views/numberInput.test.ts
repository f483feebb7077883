import { describe, expect, it } from "vitest";
import { acceptsNumberText, clampNumberText } from "./numberInput";

describe("number fields", () => {
  it.each([
    ["", true],
    ["12", true],
    ["1.25", true],
    ["1.", true],
    ["-3", false],
    ["1e3", false],
    ["abc", false],
    ["1.2.3", false],
  ])("accept %j while typing: %s", (text, accepted) => {
    expect(acceptsNumberText(text)).toBe(accepted);
  });

  const speed = { min: 0.25, max: 4, step: 0.25 };
  it.each([
    ["1", 1],
    ["0.3", 0.25],
    ["0", 0.25],
    ["1.4", 1.5],
    ["9", 4],
    ["", null],
    ["x", null],
  ])("commit %j as %s on the replay speed's range", (text, value) => {
    expect(clampNumberText(text, speed)).toBe(value);
  });

  it("clamps the step delay to 60,000 and rounds to whole milliseconds", () => {
    const delay = { min: 0, max: 60_000, step: 1 };
    expect(clampNumberText("99999", delay)).toBe(60_000);
    expect(clampNumberText("12.6", delay)).toBe(13);
  });
});
