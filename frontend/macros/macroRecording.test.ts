import { describe, expect, it } from "vitest";
import {
  type MacroRevision,
  appendEditRevision,
  appendHealRevision,
  isValidRecording,
  nextRevisionNumber,
  type MacroRecording,
  normalizeTags,
  recordingApplication,
} from "./macroRecording";

const revision = (n: number): MacroRevision => ({ revision: n, at: n, note: `r${n}`, steps: [] });
const numbers = (list: MacroRevision[]) => list.map((entry) => entry.revision);

describe("revisions", () => {
  const zeroToFour = [0, 1, 2, 3, 4].map(revision);
  it("a timeline edit beyond five keeps revision 0 and the four newest", () => {
    expect(numbers(appendEditRevision(zeroToFour, revision(5)))).toEqual([0, 2, 3, 4, 5]);
    expect(numbers(appendEditRevision([1, 2, 3, 4, 5].map(revision), revision(6)))).toEqual([2, 3, 4, 5, 6]);
    expect(numbers(appendEditRevision([0, 1].map(revision), revision(2)))).toEqual([0, 1, 2]);
  });

  it("a self-heal write-back keeps the five newest", () => {
    expect(numbers(appendHealRevision(zeroToFour, revision(5)))).toEqual([1, 2, 3, 4, 5]);
  });

  it("numbers the next revision after the last, from 0", () => {
    expect(nextRevisionNumber(undefined)).toBe(0);
    expect(nextRevisionNumber([])).toBe(0);
    expect(nextRevisionNumber([0, 2, 3].map(revision))).toBe(4);
  });
});

describe("tags", () => {
  it("trims, lower-cases, cuts to 24, drops empty ones and repeats, and keeps at most 8", () => {
    const long = "A".repeat(30);
    expect(normalizeTags([" Work ", "work", "", "  ", 5, long, "b", "c", "d", "e", "f", "g", "h", "i"])).toEqual([
      "work",
      "a".repeat(24),
      "b",
      "c",
      "d",
      "e",
      "f",
      "g",
    ]);
  });
});

describe("isValidRecording", () => {
  it.each([
    [{ schemaVersion: 1, recordingId: "" }, true],
    [{ schemaVersion: 6, recordingId: "x" }, true],
    [{ schemaVersion: 7, recordingId: "x" }, false],
    [{ schemaVersion: 0, recordingId: "x" }, false],
    [{ schemaVersion: 5.5, recordingId: "x" }, false],
    [{ schemaVersion: "5", recordingId: "x" }, false],
    [{ schemaVersion: 5, recordingId: 1 }, false],
    [[{ schemaVersion: 5, recordingId: "x" }], false],
    [null, false],
  ])("%j → %s", (value, valid) => {
    expect(isValidRecording(value)).toBe(valid);
  });
});

describe("recordingApplication", () => {
  const recording = (windows: unknown[]): MacroRecording =>
    ({ recordingId: "rec_1", windows }) as unknown as MacroRecording;
  const window = (anchor: unknown, processSnapshot: unknown = "billing.exe") => ({
    recordedId: "native_1",
    titleSnapshot: "Billing",
    processSnapshot,
    role: "tracked",
    anchor,
  });
  it.each<[string, unknown[], string, string | null]>([
    [
      "the first window's anchored program",
      [window({ programName: "Billing Suite" }), window({ programName: "Mail" })],
      "rec_1",
      "Billing Suite",
    ],
    ["its process when the anchor names no program", [window({ fingerprint: "f" })], "rec_1", "billing.exe"],
    ["its process when the program is blank or no text", [window({ programName: 7 })], "rec_1", "billing.exe"],
    ["none without windows", [], "rec_1", null],
    ["none without a process either", [window(undefined, 3)], "rec_1", null],
    ["none for another recording", [window({ programName: "Billing Suite" })], "rec_2", null],
  ])("%s", (_label, windows, id, expected) => {
    expect(recordingApplication([recording(windows)], id)).toBe(expected);
  });
});
