import { describe, expect, it } from "vitest";
import { estimateMacroDurationMs, looksLikeSecret, macroFidelityScore, macroHealth } from "./macroQuality";
import { recordedStep, recordingOf } from "../testing/macroRecordingFixture";
import type { MacroRecording, MacroReplayRecord, MacroStep } from "./macroRecording";

const anchoredWindow = {
  recordedId: "native_1",
  titleSnapshot: "Form",
  processSnapshot: "form.exe",
  role: "tracked" as const,
  anchor: { locationId: "loc", confidenceAtRecord: "high" },
};
const step = recordedStep;
const recording = (steps: MacroStep[], extra: Partial<MacroRecording> = {}) =>
  recordingOf(steps, { windows: [anchoredWindow], ...extra });

const verified = { verify: { postconditions: [{ kind: "focus_on" }] } };
const anchored = { elementAnchor: { name: "OK" }, ...verified };

describe("looksLikeSecret", () => {
  it.each([
    ["4111 1111 1111 1111", true],
    ["4111-1111-1111-1111", true],
    ["123456789012", false],
    ["sk-" + "a1".repeat(8), true],
    ["sk-" + "a".repeat(15), false],
    ["AKIA" + "ABCDEFGHIJ123456", true],
    ["AKIA" + "abcdefghij123456", false],
    ["ssn 123-45-6789 here", true],
    ["1234-56-789", false],
    ["hello world", false],
  ])("%s → %s", (text, expected) => {
    expect(looksLikeSecret(text)).toBe(expected);
  });
});

describe("macroFidelityScore", () => {
  it("scores a recording without steps 0", () => {
    expect(macroFidelityScore(recording([]))).toEqual({
      score: 0,
      suggestions: ["Recording has no steps — re-record it."],
    });
  });

  it("gives a clean recording 100 and no suggestions", () => {
    expect(macroFidelityScore(recording([step(1, "click", {}, anchored), step(2, "wait")]))).toEqual({
      score: 100,
      suggestions: [],
    });
  });

  it("subtracts each penalty and suggests the three largest", () => {
    const steps = [
      step(1, "click", {}, verified),
      step(2, "click", {}, anchored),
      step(3, "type", { text: "AKIAABCDEFGHIJ123456" }, { ...verified, recordedWindowId: "win_2" }),
      step(4, "type", { text: "", masked: true, secretRef: "secret_1" }),
      step(5, "focus"),
    ];
    const windows = [
      anchoredWindow,
      {
        recordedId: "win_2",
        titleSnapshot: "",
        processSnapshot: "",
        role: "tracked" as const,
        anchor: { fingerprint: "x|y", confidenceAtRecord: "low" },
      },
    ];
    const result = macroFidelityScore(recording(steps, { windows }));
    // clicks 15, postconditions round(25 × 1/4) = 6, windows round(20 × (1 − 1.5/2)) = 5,
    // capture-only 15, plaintext secret 10, unbound masked 5.
    expect(result.score).toBe(100 - 15 - 6 - 5 - 15 - 10 - 5);
    expect(result.suggestions).toEqual([
      "1 of 2 clicks have no element anchor (e.g. step 1) — re-record them from the OS (anchors are captured at click time).",
      "Input steps target capture-only (win_*) windows — map them to native windows at replay or re-record against tracked native windows.",
      "Typed text looks like a secret (key/card/SSN pattern) and is stored in plaintext — mask it in the timeline editor.",
    ]);
  });

  it("takes no masking penalty when a secret parameter binds the reference", () => {
    const steps = [step(1, "type", { text: "", masked: true, secretRef: "secret_1" }, verified)];
    const parameters = [{ id: "secret_1", label: "Password", kind: "secret" as const, occurrences: [] }];
    expect(macroFidelityScore(recording(steps, { parameters })).score).toBe(100);
  });
});

describe("macroHealth", () => {
  const replay = (totalSteps: number, failedSteps: number): MacroReplayRecord => ({ at: 1, totalSteps, failedSteps });
  it.each([
    ["no statistics", undefined, "unknown"],
    ["no replays", { recentReplays: [], resolutionFailures: 0 }, "unknown"],
    ["5 of 10 failed last", { recentReplays: [replay(10, 5)], resolutionFailures: 1 }, "broken"],
    [
      "two replays with one failure each",
      { recentReplays: [replay(10, 1), replay(10, 1)], resolutionFailures: 0 },
      "drifting",
    ],
    ["two resolution failures", { recentReplays: [replay(10, 0)], resolutionFailures: 2 }, "drifting"],
    [
      "a clean replay after a failed one",
      { recentReplays: [replay(10, 1), replay(10, 0)], resolutionFailures: 0 },
      "healthy",
    ],
    ["an empty replay", { recentReplays: [replay(0, 0)], resolutionFailures: 0 }, "healthy"],
  ])("%s → %s", (_name, anchorStats, expected) => {
    expect(macroHealth(recording([], { anchorStats }))).toBe(expected);
  });
});

describe("estimateMacroDurationMs", () => {
  it.each([
    [1, 4 * 650],
    [2, 4 * 450],
    [0.1, 4 * 1850],
    [0, 4 * 1850],
  ])("at speed %s", (speed, expected) => {
    const rec = recording([step(1, "wait"), step(2, "wait"), step(3, "wait"), step(4, "wait")]);
    expect(estimateMacroDurationMs(rec, speed)).toBe(expected);
  });
});
