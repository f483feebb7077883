import { describe, expect, it } from "vitest";
import type { MacroParameter, MacroRecording, MacroStep } from "../macroRecording";
import {
  bindParameter,
  clearParameter,
  deleteStep,
  freeSecretRef,
  insertWait,
  insertWaitFor,
  maskText,
  moveStep,
  proposeParameter,
  revertToRevision,
  saveTimeline,
  savedText,
  startDraft,
} from "./timelineEdit";

function step(seq: number, action: MacroStep["action"], params: MacroStep["params"] = {}): MacroStep {
  return { seq, tOffsetMs: seq * 100, action, recordedWindowId: `native_${seq}`, params, stepOrigin: "os" };
}

function recording(
  steps: MacroStep[],
  parameters?: MacroParameter[],
  extra: Partial<MacroRecording> = {},
): MacroRecording {
  return {
    schemaVersion: 5,
    recordingId: "rec",
    displayName: "Invoice",
    createdAt: 1,
    defaultDelayMs: 400,
    windows: [],
    steps,
    source: "desktop",
    ...(parameters ? { parameters } : {}),
    ...extra,
  };
}

const typed = (seq: number, text: string) => step(seq, "type", { type: "type", text });

describe("timeline save", () => {
  it("renumbers after a delete and moves the later step's occurrences with it", () => {
    const original = recording(
      [typed(1, "a"), typed(2, "b"), typed(3, "c")],
      [
        {
          id: "text_2",
          label: "Step 2 text",
          kind: "text",
          defaultValue: "b",
          occurrences: [{ stepSeq: 2, field: "text" }],
        },
        {
          id: "text_3",
          label: "Step 3 text",
          kind: "text",
          defaultValue: "c",
          occurrences: [{ stepSeq: 3, field: "text" }],
        },
      ],
    );
    const saved = saveTimeline(original, deleteStep(startDraft(original), 1), "", 50);
    expect(saved.steps.map((s) => [s.seq, s.params.text])).toEqual([
      [1, "a"],
      [2, "c"],
    ]);
    expect(saved.parameters).toEqual([
      {
        id: "text_3",
        label: "Step 3 text",
        kind: "text",
        defaultValue: "c",
        occurrences: [{ stepSeq: 2, field: "text" }],
      },
    ]);
    expect(saved.schemaVersion).toBe(6);
    expect(saved.revisions).toEqual([
      { revision: 0, at: 50, note: "Timeline edit", steps: original.steps, parameters: original.parameters },
    ]);
    expect(savedText(saved)).toBe("Saved “Invoice” as revision 1.");
  });

  it("follows a move with the occurrences, and the message counts the revisions after the save", () => {
    const earlier = { revision: 0, at: 1, note: "Timeline edit", steps: [] };
    const original = recording(
      [typed(1, "a"), typed(2, "b")],
      [{ id: "p", label: "P", kind: "text", defaultValue: "a", occurrences: [{ stepSeq: 1, field: "text" }] }],
      { revisions: [earlier] },
    );
    const saved = saveTimeline(original, moveStep(startDraft(original), 0, 1), " reorder ", 60);
    expect(saved.steps.map((s) => s.params.text)).toEqual(["b", "a"]);
    expect(saved.parameters?.[0].occurrences).toEqual([{ stepSeq: 2, field: "text" }]);
    expect(saved.revisions?.map((r) => [r.revision, r.note])).toEqual([
      [0, "Timeline edit"],
      [1, "reorder"],
    ]);
    expect(savedText(saved)).toBe("Saved “Invoice” as revision 2.");
  });

  it("keeps a secret parameter that a masked step still references, and drops others left empty", () => {
    const masked = step(1, "type", { type: "type", text: "", masked: true, secretRef: "secret_1" });
    const original = recording(
      [masked, typed(2, "x")],
      [
        { id: "secret_1", label: "Secret value", kind: "secret", occurrences: [] },
        {
          id: "text_2",
          label: "Step 2 text",
          kind: "text",
          defaultValue: "x",
          occurrences: [{ stepSeq: 2, field: "text" }],
        },
      ],
    );
    const saved = saveTimeline(original, deleteStep(startDraft(original), 1), "", 1);
    expect(saved.parameters?.map((p) => p.id)).toEqual(["secret_1"]);
  });

  it("reverts to a revision's snapshot behind a new revision", () => {
    const original = recording([typed(1, "a"), typed(2, "b")]);
    const edited = saveTimeline(original, deleteStep(startDraft(original), 0), "", 10);
    const reverted = revertToRevision(edited, 0, 20);
    expect(reverted?.steps.map((s) => s.params.text)).toEqual(["a", "b"]);
    expect(reverted?.revisions?.map((r) => [r.revision, r.note, r.steps.length])).toEqual([
      [0, "Timeline edit", 2],
      [1, "Revert to revision 0", 1],
    ]);
    expect(revertToRevision(edited, 7, 20)).toBeNull();
  });
});

describe("inserted steps", () => {
  const original = recording([typed(1, "a"), step(4, "click", { type: "click", relX: 0.1, relY: 0.2 })]);

  it("take the next free number and the time and window of the step before", () => {
    const draft = insertWaitFor(insertWait(startDraft(original), 0), 1, {
      kind: "element_appears",
      name: "Save",
      controlType: "Button",
    });
    expect(draft.steps.map((s) => [s.seq, s.action, s.tOffsetMs, s.recordedWindowId])).toEqual([
      [1, "type", 100, "native_1"],
      [5, "wait", 100, "native_1"],
      [6, "wait_for", 100, "native_1"],
      [4, "click", 400, "native_4"],
    ]);
    expect(draft.steps[1].params).toEqual({ type: "wait", windowId: "native_1", duration: 1000 });
    expect(draft.steps[2].params).toEqual({
      type: "wait_for",
      windowId: "native_1",
      postcondition: { kind: "element_appears", target: { name: "Save", controlType: "Button" }, stability: "high" },
      timeoutMs: 10000,
    });
  });

  it.each([
    [{ kind: "window_title_contains", expected: "Orders" } as const],
    [{ kind: "url_contains", expected: "/done" } as const],
  ])("wait for %o carries its expected text with high stability", (condition) => {
    const draft = insertWaitFor(startDraft(original), 1, condition);
    expect(draft.steps[2].params.postcondition).toEqual({ ...condition, stability: "high" });
    expect(draft.steps[2].recordedWindowId).toBe("native_4");
  });

  it("never reuses the number of a deleted step", () => {
    const draft = insertWait(deleteStep(startDraft(original), 1), 0, 250);
    expect(draft.steps.map((s) => s.seq)).toEqual([1, 5]);
    expect(draft.steps[1].params.duration).toBe(250);
  });

  it("gives inserted steps numbers no step holds when the highest is past the exact whole numbers", () => {
    const draft = insertWait(insertWait(startDraft(recording([typed(1e21, "a"), typed(1, "b")])), 0), 0);
    const seqs = draft.steps.map((s) => s.seq);
    expect(new Set(seqs).size).toBe(seqs.length);
    expect(seqs).toEqual([1e21, 3, 2, 1]);
  });
});

describe("masking and parameters", () => {
  it("names the smallest free secret reference over step references and parameter ids", () => {
    const steps = [step(1, "type", { text: "", masked: true, secretRef: "secret_1" })];
    expect(freeSecretRef(steps, [])).toBe("secret_2");
    expect(freeSecretRef(steps, [{ id: "secret_2", label: "", kind: "secret", occurrences: [] }])).toBe("secret_3");
    expect(freeSecretRef([step(1, "type", { secretRef: "secret_2" })], [])).toBe("secret_1");
  });

  it("masks a typed text into a fresh reference with a proposed secret parameter", () => {
    const original = recording([
      step(1, "type", { text: "", masked: true, secretRef: "secret_1" }),
      typed(2, "4111 1111 1111 1111"),
    ]);
    const draft = maskText(startDraft(original), 1);
    expect(draft.steps[1].params).toEqual({
      type: "type",
      windowId: "native_2",
      text: "",
      masked: true,
      secretRef: "secret_2",
    });
    expect(draft.parameters).toEqual([
      { id: "secret_2", label: "Secret value", kind: "secret", occurrences: [{ stepSeq: 2, field: "text" }] },
    ]);
  });

  it("blanks the masked text in every stored revision and drops that step's text parameters with their defaults", () => {
    const secret = "sk-abcdefghijklmnopqrstu";
    const textParam: MacroParameter = {
      id: "text_2",
      label: "Step 2 text",
      kind: "text",
      defaultValue: secret,
      occurrences: [{ stepSeq: 2, field: "text" }],
    };
    const older = {
      revision: 0,
      at: 1,
      note: "Timeline edit",
      steps: [typed(1, "hi"), typed(2, secret)],
      parameters: [textParam],
    };
    const original = recording([typed(1, "hi"), typed(2, secret)], [textParam], { revisions: [older] });
    const saved = saveTimeline(original, maskText(startDraft(original), 1), "", 9);
    const stored = JSON.stringify(saved);
    expect(stored).not.toContain(secret);
    for (const revision of saved.revisions ?? []) {
      expect(revision.steps[1].params).toMatchObject({ text: "", masked: true, secretRef: "secret_1" });
      expect(revision.parameters ?? []).toEqual([]);
      expect(revision.steps[0].params.text).toBe("hi");
    }
    expect(saved.parameters?.map((p) => p.id)).toEqual(["secret_1"]);
  });

  it.each([
    [
      "an unmasked typed text",
      typed(1, "hello"),
      { id: "text_1", label: "Step 1 text", kind: "text", field: "text", defaultValue: "hello" },
    ],
    [
      "a masked entry",
      step(1, "type", { text: "", masked: true, secretRef: "secret_4" }),
      { id: "secret_4", label: "Secret value", kind: "secret", field: "text" },
    ],
    [
      "a navigate step's first non-empty field",
      step(1, "navigate", { url: "", href: "https://a.test" }),
      { id: "url_1", label: "Step 1 href", kind: "url", field: "href", defaultValue: "https://a.test" },
    ],
    ["a click", step(1, "click", {}), null],
  ])("proposes for %s", (_name, subject, expected) => {
    expect(proposeParameter(startDraft(recording([subject])), 0)).toEqual(expected);
  });

  it("adds an occurrence to an existing id, and clearing the last occurrence drops the parameter", () => {
    const original = recording([typed(1, "a"), typed(2, "b")]);
    let draft = bindParameter(startDraft(original), 0);
    draft = bindParameter(draft, 1, "text_1");
    expect(draft.parameters).toEqual([
      {
        id: "text_1",
        label: "Step 1 text",
        kind: "text",
        defaultValue: "a",
        occurrences: [
          { stepSeq: 1, field: "text" },
          { stepSeq: 2, field: "text" },
        ],
      },
    ]);
    draft = clearParameter(clearParameter(draft, "text_1", 1), "text_1", 2);
    expect(draft.parameters).toEqual([]);
    expect(draft.changed).toBe(true);
  });
});
