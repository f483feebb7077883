import { describe, expect, it } from "vitest";
import { recordedStep, recordingOf } from "../testing/macroRecordingFixture";
import { readRecording } from "./macroRecordingRead";
import { seededPicks } from "../testing/seededRandom.mjs";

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
    [
      [1e21, 1, 1],
      [1e21, 1, 2],
    ],
    [
      [2 ** 53, 2 ** 53, 1, 2 ** 53],
      [2 ** 53, 2, 1, 3],
    ],
  ])("keeps the first of each seq and numbers a later duplicate after the highest: %j", (stored, read) => {
    expect(seqsOf(stored)).toEqual(read);
  });

  it("gives every step a distinct seq whatever numbers they hold (generated)", () => {
    const seed = Number(process.env.SEQ_SEED ?? Date.now() % 100000);
    console.info(`step numbers seed ${seed} (SEQ_SEED to repeat)`);
    const picks = seededPicks(seed);
    const numbers = [0, 1, 2, 3, -1, 0.5, 2 ** 53 - 1, 2 ** 53, 2 ** 53 + 2, 1e21, -1e21, Number.MAX_VALUE];
    for (let round = 0; round < 200; round++) {
      const stored = Array.from({ length: 1 + picks.int(12) }, () => picks.pick(numbers));
      const read = seqsOf(stored)!;
      expect(read, `seed ${seed} round ${round}: ${JSON.stringify(stored)}`).toHaveLength(stored.length);
      expect(new Set(read).size, `seed ${seed} round ${round}: ${JSON.stringify(stored)}`).toBe(read.length);
      // The first step holding a number keeps it.
      stored.forEach((seq, index) => {
        if (stored.indexOf(seq) === index) expect(read[index]).toBe(seq);
      });
    }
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
