// @vitest-environment jsdom
import { cleanup, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { browserTimers } from "../../common/clock";
import { recordedStep, recordingOf } from "../../testing/macroRecordingFixture";
import type { MacroRecording } from "../macroRecording";
import { readRecording } from "../macroRecordingRead";
import { MacrosView } from "./MacrosView";
import { macrosViewFixture } from "../../testing/macrosViewFixture";

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const SECRET = "AKIAABCDEFGHIJKLMNOP";

function open(recording: MacroRecording) {
  const fixture = macrosViewFixture({ recordings: [recording], now: 5_000 });
  const user = userEvent.setup();
  render(<MacrosView services={fixture.services} timers={browserTimers} />);
  return { ...fixture, user };
}

async function openTimeline(t: ReturnType<typeof open>, name: string) {
  await t.user.click(screen.getByRole("button", { name: "Timeline" }));
  return screen.getByRole("dialog", { name: `Timeline — ${name}` });
}

describe("timeline editor", () => {
  it("saves nothing until a change, then stores revision 0 and says revision 1", async () => {
    const t = open(
      recordingOf([recordedStep(1, "type", { type: "type", text: "hello" }), recordedStep(2, "focus")], {
        displayName: "Greet",
      }),
    );
    const dialog = await openTimeline(t, "Greet");
    expect(
      within(dialog).getByText("No revisions yet — the first save snapshots the original capture as revision 0."),
    ).toBeTruthy();
    const save = within(dialog).getByRole("button", { name: "Save" }) as HTMLButtonElement;
    expect(save.disabled).toBe(true);
    await t.user.click(within(dialog).getByRole("button", { name: "Insert wait after step 1" }));
    expect(within(dialog).getByText("wait 1000ms")).toBeTruthy();
    await t.user.click(save);
    expect(screen.getByRole("status").textContent).toBe("Saved “Greet” as revision 1.");
    const stored = t.library.loadAll()[0];
    expect(stored.steps.map((s) => [s.seq, s.action])).toEqual([
      [1, "type"],
      [2, "wait"],
      [3, "focus"],
    ]);
    expect(stored.revisions?.map((r) => [r.revision, r.note, r.at])).toEqual([[0, "Timeline edit", 5_000]]);
    expect(within(dialog).getByRole("button", { name: "Save" }).hasAttribute("disabled")).toBe(true);
  });

  it("reverts to a revision through a new one", async () => {
    const t = open(
      recordingOf([recordedStep(1, "focus"), recordedStep(2, "focus")], {
        displayName: "Two",
        revisions: [{ revision: 0, at: 1, note: "Timeline edit", steps: [recordedStep(1, "focus")] }],
      }),
    );
    const dialog = await openTimeline(t, "Two");
    await t.user.click(within(dialog).getByRole("button", { name: "Revert to revision 0" }));
    expect(screen.getByRole("status").textContent).toBe("Saved “Two” as revision 2.");
    const stored = t.library.loadAll()[0];
    expect(stored.steps).toHaveLength(1);
    expect(stored.revisions?.map((r) => r.note)).toEqual(["Timeline edit", "Revert to revision 0"]);
  });

  it("marks a secret-looking text, and masking it leaves no clear copy in the library", async () => {
    const textParameter = {
      id: "text_1",
      label: "Step 1 text",
      kind: "text" as const,
      defaultValue: SECRET,
      occurrences: [{ stepSeq: 1, field: "text" as const }],
    };
    const t = open(
      recordingOf([recordedStep(1, "type", { type: "type", text: SECRET })], {
        displayName: "Keys",
        parameters: [textParameter],
        revisions: [
          {
            revision: 0,
            at: 1,
            note: "Timeline edit",
            steps: [recordedStep(1, "type", { type: "type", text: SECRET })],
            parameters: [textParameter],
          },
        ],
      }),
    );
    const dialog = await openTimeline(t, "Keys");
    expect(within(dialog).getByText("looks like a secret")).toBeTruthy();
    await t.user.click(within(dialog).getByRole("button", { name: "Mask step 1" }));
    await t.user.click(within(dialog).getByRole("button", { name: "Save" }));
    const stored = t.library.loadAll()[0];
    expect(JSON.stringify(stored)).not.toContain(SECRET);
    expect(stored.steps[0].params).toMatchObject({ masked: true, secretRef: "secret_1", text: "" });
    expect(stored.parameters).toEqual([
      { id: "secret_1", label: "Secret value", kind: "secret", occurrences: [{ stepSeq: 1, field: "text" }] },
    ]);
  });

  it("inserts a wait for a condition with its defaults, and refuses a non-number wait", async () => {
    const t = open(recordingOf([recordedStep(1, "focus")], { displayName: "Wait" }));
    const dialog = await openTimeline(t, "Wait");
    const waitField = within(dialog).getByLabelText("Wait after step 1 (ms)") as HTMLInputElement;
    expect(waitField.value).toBe("1000");
    await t.user.type(waitField, "ab");
    expect(waitField.value).toBe("1000");
    await t.user.selectOptions(within(dialog).getByLabelText("Condition after step 1"), "url_contains");
    await t.user.type(within(dialog).getByLabelText("Condition text after step 1"), "/done");
    await t.user.click(within(dialog).getByRole("button", { name: "Insert wait for after step 1" }));
    await t.user.click(within(dialog).getByRole("button", { name: "Save" }));
    expect(t.library.loadAll()[0].steps[1]).toMatchObject({
      seq: 2,
      action: "wait_for",
      params: { postcondition: { kind: "url_contains", expected: "/done", stability: "high" }, timeoutMs: 10000 },
    });
  });

  it("shows a hand-made recording whose steps share a seq as distinct rows, and an edit reaches its own row", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const stored = recordingOf(
      [
        recordedStep(1, "type", { type: "type", text: "first" }),
        recordedStep(1, "type", { type: "type", text: "second" }),
      ],
      { displayName: "Twins" },
    );
    const t = open(readRecording(stored)!);
    const dialog = await openTimeline(t, "Twins");
    const second = within(dialog).getByLabelText("Text of step 2") as HTMLInputElement;
    expect(second.value).toBe("second");
    await t.user.clear(second);
    await t.user.type(second, "changed");
    await t.user.click(within(dialog).getByRole("button", { name: "Save" }));
    expect(t.library.loadAll()[0].steps.map((s) => [s.seq, s.params.text])).toEqual([
      [1, "first"],
      [2, "changed"],
    ]);
    expect(errors.mock.calls.flat().join(" ")).not.toContain("same key");
  });
});
