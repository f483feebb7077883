import { describe, expect, it } from "vitest";
import { couldNotReachLine } from "./updateTexts";

describe("couldNotReachLine", () => {
  it.each([
    [
      "Installer not found on 127.0.0.1.",
      "Couldn't reach 127.0.0.1: Installer not found on 127.0.0.1. Check your connection and try again.",
    ],
    [
      "127.0.0.1 returned HTTP 500",
      "Couldn't reach 127.0.0.1: 127.0.0.1 returned HTTP 500. Check your connection and try again.",
    ],
    [undefined, "Couldn't reach 127.0.0.1: unknown error. Check your connection and try again."],
  ])("%s", (error, line) => {
    expect(couldNotReachLine("127.0.0.1", error)).toBe(line);
  });
});
