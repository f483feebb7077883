import { describe, expect, it } from "vitest";
import { recordedStep } from "../../testing/macroRecordingFixture";
import { CARD_TEXT_CHARS, REVIEW_TEXT_CHARS, liveStepSummary } from "./liveStepSummary";

const long = "x".repeat(70);

describe("liveStepSummary", () => {
  it.each([
    [recordedStep(1, "click", { relX: 0.123, relY: 0.5 }), REVIEW_TEXT_CHARS, "click 12%,50%"],
    [
      recordedStep(1, "click", { relX: 0.9, relY: 0.9 }, { elementAnchor: { name: "Send" } }),
      32,
      'click 90%,90% on "Send"',
    ],
    [recordedStep(1, "type", { text: long }), REVIEW_TEXT_CHARS, `type "${"x".repeat(32)}"`],
    [recordedStep(1, "type", { text: long }), CARD_TEXT_CHARS, `type "${"x".repeat(60)}"`],
    [recordedStep(1, "type", { text: 'say "hi"' }), 32, 'type "say \\"hi\\""'],
    [recordedStep(1, "keys", { keys: ["ctrl", "enter"] }), 32, "keys ctrl+enter"],
    [recordedStep(1, "scroll", { delta: -3 }), 32, "scroll -3"],
    [recordedStep(1, "focus"), 32, "focus window"],
    [recordedStep(1, "navigate", { href: "https://example.com" }), 32, "navigate https://example.com"],
    [recordedStep(1, "wait", { duration: 750 }), 32, "wait 750ms"],
  ])("%#: %s", (step, chars, expected) => {
    expect(liveStepSummary(step, chars)).toBe(expected);
  });
});
