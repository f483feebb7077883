import { describe, expect, it } from "vitest";
import { recordedStep, recordingOf } from "../testing/macroRecordingFixture";
import { readRecording } from "./macroRecordingRead";

const seqsOf = (seqs: number[]) =>
  readRecording(recordingOf(seqs.map((seq) => recordedStep(seq, "focus"))))?.steps.map((step) => step.seq);

describe("the steps' seq as read", () => {
  it.each([
    [
      [1, 2, 3],
      [1, 2, 3],
    ],
    [
      [1, 1],
      [1, 2],
    ],
    [
      [1, 1, 2],
      [1, 3, 2],
    ],
    [
      [3, 3, 3, 1],
      [3, 4, 5, 1],
    ],
    [
      [0.5, 0.5],
      [0.5, 1],
    ],
    [
      [-2, -2],
      [-2, 1],
    ],
  ])("keeps the first of each seq and numbers a later duplicate after the highest: %j", (stored, read) => {
    expect(seqsOf(stored)).toEqual(read);
  });

  it("gives a revision's steps distinct seqs too", () => {
    const recording = readRecording(
      recordingOf([recordedStep(1, "focus")], {
        revisions: [{ revision: 0, at: 1, note: "", steps: [recordedStep(4, "focus"), recordedStep(4, "focus")] }],
      }),
    );
    expect(recording?.revisions?.[0].steps.map((step) => step.seq)).toEqual([4, 5]);
  });
});
