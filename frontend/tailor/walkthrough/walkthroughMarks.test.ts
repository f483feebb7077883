import { describe, expect, it } from "vitest";
import { macroRecordingToMissionPlan } from "../../macros/macroPlan";
import { buildAgenda, goalPieces } from "./walkthroughAgenda";
import { addVerificationPoints, agendaInRecordingNumbers, applyWalkthroughMarks } from "./walkthroughMarks";
import { click, recordingOf, typing } from "./walkthrough.testkit";
import type { AgendaStep } from "./walkthroughTypes";

function agendaOf(...ranges: Partial<AgendaStep>[]): AgendaStep[] {
  return buildAgenda(ranges.map((_, i) => `${i + 1}) step ${i + 1}`).join(" "), undefined).map((step, i) => ({
    ...step,
    ...ranges[i],
  }));
}

describe("the agenda", () => {
  it.each([
    [
      "numbered pieces after the first, final ; or . removed",
      "Enter the invoice: 1) Open the mail; 2) Copy the number. 3) Type it",
      ["Open the mail", "Copy the number", "Type it"],
    ],
    ["one piece: the whole goal", "Send the weekly report.", ["Send the weekly report"]],
    ["empty pieces dropped", "Do: 1) A; 2) ; 3) C.", ["A", "C"]],
  ])("%s", (_name, goal, pieces) => {
    expect(goalPieces(goal)).toEqual(pieces);
    expect(buildAgenda(goal, undefined).map((s) => [s.description, s.mode, s.status])).toEqual(
      pieces.map((p) => [p, "auto", "pending"]),
    );
  });

  it("takes the process steps, inferred when inferred or without evidence", () => {
    const agenda = buildAgenda("ignored 1) x", {
      steps: [
        {
          order: 1,
          description: "Open",
          systemName: "Mail",
          expectedOutcome: "Inbox",
          evidence: [{ documentId: "d", quote: "q" }],
          inferred: false,
        },
        { order: 2, description: "Guess", evidence: [{ documentId: "d", quote: "q" }], inferred: true },
        { order: 3, description: "Unquoted", evidence: [], inferred: false },
      ],
    } as never);
    expect(agenda.map((s) => [s.index, s.description, s.systemName, s.expectedOutcome, s.inferred])).toEqual([
      [0, "Open", "Mail", "Inbox", false],
      [1, "Guess", undefined, undefined, true],
      [2, "Unquoted", undefined, undefined, true],
    ]);
  });
});

describe("applyWalkthroughMarks", () => {
  it("turns the first unmasked typing of a marked step into the first parameter", () => {
    const recording = recordingOf([
      click(1),
      typing(2, "", { masked: true }),
      typing(3, "INV-1042"),
      typing(4, "later"),
    ]);
    const marked = applyWalkthroughMarks(
      recording,
      agendaOf({ seqStart: 1, seqEnd: 4, parameterLabel: "Invoice number" }),
    );
    expect(marked.schemaVersion).toBe(6);
    expect(marked.parameters).toEqual([
      {
        id: "param_1",
        label: "Invoice number",
        kind: "text",
        defaultValue: "INV-1042",
        occurrences: [{ stepSeq: 3, field: "text" }],
      },
    ]);
  });

  it.each([
    ["https://ledger.example/inv", "url"],
    ["HTTP://LEDGER", "url"],
    ["ftp://files", "text"],
    ["ledger.example", "text"],
  ])("a typed %s is a %s parameter", (text, kind) => {
    const marked = applyWalkthroughMarks(
      recordingOf([typing(1, text)]),
      agendaOf({ seqStart: 1, seqEnd: 1, parameterLabel: "Where" }),
    );
    expect(marked.parameters?.[0].kind).toBe(kind);
  });

  it("adds no parameter list when nothing was marked or the range has no typing", () => {
    const marked = applyWalkthroughMarks(recordingOf([click(1)]), agendaOf({ seqStart: 1, parameterLabel: "X" }, {}));
    expect(marked.parameters).toBeUndefined();
  });

  it("inserts a masked typing step after a manual step's range and renumbers the parameter", () => {
    const recording = recordingOf([click(1), click(2), typing(3, "INV-1042")]);
    const agenda = agendaOf(
      { seqStart: 1, seqEnd: 1 },
      { seqStart: 2, seqEnd: 2, manual: true },
      { seqStart: 3, seqEnd: 3, parameterLabel: "Invoice" },
    );
    const marked = applyWalkthroughMarks(recording, agenda);
    expect(marked.steps.map((s) => [s.seq, s.action, s.params.masked ?? false, s.params.secretRef])).toEqual([
      [1, "click", false, undefined],
      [2, "click", false, undefined],
      [3, "type", true, "secret_manual_1"],
      [4, "type", false, undefined],
    ]);
    expect(marked.steps[2]).toMatchObject({ recordedWindowId: "w_ledger", stepOrigin: "automation", tOffsetMs: 300 });
    expect(marked.parameters?.[0].occurrences).toEqual([{ stepSeq: 4, field: "text" }]);
  });

  it("numbers manual secrets after the recording's masked steps; without a range they go last", () => {
    const recording = recordingOf([typing(1, "", { masked: true, secretRef: "pw" }), click(2)]);
    const marked = applyWalkthroughMarks(recording, agendaOf({ manual: true }));
    expect(marked.steps.map((s) => s.params.secretRef)).toEqual(["pw", undefined, "secret_manual_2"]);
  });
});

describe("agenda ranges in a recording's numbers", () => {
  it("follows the recorder numbers the kept steps came from", () => {
    // Recorder steps 4–6 were left out and 2 was polished away: the recording holds 1, 3, 7, 8.
    const moved = agendaInRecordingNumbers(
      agendaOf({ seqStart: 1, seqEnd: 3 }, { seqStart: 4, seqEnd: 6 }, { seqStart: 7, seqEnd: 8 }),
      [1, 3, 7, 8],
    );
    expect(moved.map((s) => [s.seqStart, s.seqEnd])).toEqual([
      [1, 2],
      [undefined, 2],
      [3, 4],
    ]);
  });
});

describe("addVerificationPoints", () => {
  it("captures the page after the last step of each marked range, task-critical", () => {
    const recording = recordingOf([click(1), click(2), typing(3, "x")]);
    const plan = macroRecordingToMissionPlan(recording, "goal", { newId: () => "plan_1" });
    const out = addVerificationPoints(
      plan,
      recording,
      agendaOf(
        { seqStart: 1, seqEnd: 2, verificationPoint: true },
        { seqStart: 3, verificationPoint: false },
        { seqStart: 9, seqEnd: 9, verificationPoint: true },
      ),
    );
    const steps = out.phases[0].steps;
    expect(steps.map((s) => [s.id, s.outputCapture?.storageKey, s.taskCritical])).toEqual([
      ["macro_1", undefined, undefined],
      ["macro_2", "walk_verify_1", true],
      ["macro_3", "walk_verify_2", true],
    ]);
    expect(steps[1].outputCapture).toEqual({
      method: "page_text",
      format: "text",
      storageKey: "walk_verify_1",
      injectedBy: "tailor_walkthrough",
    });
    expect(plan.phases[0].steps[1].outputCapture).toBeUndefined();
  });
});
