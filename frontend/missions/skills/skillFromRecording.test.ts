import { describe, expect, it } from "vitest";
import { distillRecording, unknownRecordingError } from "./skillFromRecording";
import { mailPlan } from "./skill.testkit";

const recordings = {
  loadAll: () => [{ recordingId: "rec_1", displayName: "Mail bob" }],
  toPlan: (recording: { recordingId: string }, goal: string) => ({
    ...mailPlan(),
    id: "plan_rec",
    goal,
    metadata: { sourceRecordingId: recording.recordingId },
  }),
};

describe("a skill draft from a recording", () => {
  it("distils the recording's plan as one unverified completed run, carrying the recording id", async () => {
    const { draft, gate } = await distillRecording("rec_1", recordings, { extractParams: false, now: 7 });
    expect(draft).toMatchObject({ name: "Mail bob", distilledFromPlanId: "plan_rec", sourceRecordingId: "rec_1" });
    expect(draft.baselineTrace).toMatchObject({ outcome: "completed", startedAt: 7 });
    expect(draft.baselineTrace.steps.map((s) => [s.stepId, s.success])).toEqual([
      ["s1", true],
      ["s2", true],
    ]);
    expect(draft.provenance.every((p) => p.sourceRecordingId === "rec_1")).toBe(true);
    // Nothing was verified, so the last input is a critical step still to check.
    expect(gate.reasons).toEqual([
      "1 task-critical step(s) could not be verified — verify (vision) or waive each in the review diff.",
    ]);
  });

  it("refuses an unknown recording", async () => {
    await expect(distillRecording("rec_9", recordings)).rejects.toThrow(unknownRecordingError("rec_9"));
  });
});
