// @vitest-environment jsdom
import { act, cleanup, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { browserTimers, type TimerApi } from "../../common/clock";
import { recordedStep, recordingOf } from "../../testing/macroRecordingFixture";
import type { MacroRecording } from "../macroRecording";
import { MacrosView } from "./MacrosView";
import { IMPORT_TOO_LARGE, MACRO_IMPORT_MAX_BYTES, readImportFile } from "./macroActions";
import { macrosViewFixture, session, type FixtureOptions } from "../../testing/macrosViewFixture";
import { HOSTILE_RECORDINGS, NOT_A_RECORDING } from "../../testing/hostileRecordings";

afterEach(cleanup);

function setup(options: FixtureOptions = {}, timers: TimerApi = browserTimers) {
  const fixture = macrosViewFixture(options);
  const user = userEvent.setup();
  const view = render(<MacrosView services={fixture.services} timers={timers} onOpenModal={vi.fn()} />);
  return { ...fixture, user, view };
}

const status = () => screen.getByRole("status").textContent;
const card = (name: string) => screen.getByText(name, { selector: "span" }).closest("li") as HTMLElement;

function named(id: string, displayName: string, extra: Partial<MacroRecording> = {}): MacroRecording {
  return recordingOf([recordedStep(1, "type", { type: "type", text: "hello" })], {
    recordingId: id,
    displayName,
    createdAt: 1_000 + Number(id.replace(/\D/g, "") || 0),
    ...extra,
  });
}

describe("header", () => {
  it.each([
    [44, undefined],
    [45, "Approaching the cap — the oldest recordings are trimmed beyond 50."],
  ])("with %i recordings the title warns: %s", (count, title) => {
    const recordings = Array.from({ length: count }, (_, i) => named(`r${i}`, `Macro ${i}`));
    setup({ recordings });
    const heading = screen.getByRole("heading", { name: /Macro library/ });
    expect(heading.textContent).toBe(`Macro library ${count} / 50`);
    expect(heading.getAttribute("title") ?? undefined).toBe(title);
  });

  it.each([
    [false, "corvanthe-macro-export-v2"],
    [true, "corvanthe-macro-export-v3"],
  ])("exports in the shell=%s as %s under the time-stamped name", async (shell, schema) => {
    const t = setup({ shell, now: 1234, recordings: [named("r1", "Form")] });
    await t.user.click(screen.getByRole("button", { name: "Export" }));
    expect(status()).toBe("Exported macro library JSON.");
    const [name, text] = vi.mocked(t.services.saveFile).mock.calls[0];
    expect(name).toBe("corvanthe-macros-1234.json");
    expect(JSON.parse(text)).toMatchObject({ schema, recordings: [{ recordingId: "r1" }] });
  });

  it("scans for unmasked secrets and links each finding to its timeline", async () => {
    const leaky = recordingOf([recordedStep(1, "type", { type: "type", text: "card 4111 1111 1111 1111" })], {
      recordingId: "leaky",
      displayName: "Pay",
    });
    const t = setup({ recordings: [leaky] });
    await t.user.click(screen.getByRole("button", { name: "Scan secrets" }));
    expect(status()).toBe("Secret scan: 1 possible unmasked secret(s) — mask them in the timeline editor.");
    await t.user.click(screen.getByRole("button", { name: "Open timeline" }));
    expect(screen.getByRole("dialog", { name: "Timeline — Pay" })).toBeTruthy();
  });

  it("says a clean scan", async () => {
    const t = setup({ recordings: [named("r1", "Form")] });
    await t.user.click(screen.getByRole("button", { name: "Scan secrets" }));
    expect(status()).toBe("Secret scan clean — no unmasked secret-looking typed text found.");
  });

  it.each([
    ["not json", "Invalid JSON", 1],
    ['{"recordings": 3}', "Expected an array of recordings or { recordings: [...] }", 1],
    ['[{"schemaVersion": 9, "recordingId": "x"}]', "No valid macro recordings in file", 1],
    [JSON.stringify([named("r7", "Imported")]), "Imported 1 recording(s).", 2],
  ])("imports a file and says: %#", async (text, message, count) => {
    const t = setup({ recordings: [named("r1", "Kept")] });
    await t.user.upload(
      screen.getByLabelText("Import macro file"),
      new File([text], "m.json", { type: "application/json" }),
    );
    expect(status()).toBe(message);
    expect(t.library.loadAll()).toHaveLength(count);
    expect(t.library.loadAll().some((r) => r.displayName === "Kept")).toBe(true);
  });
});

describe("hand-made files", () => {
  const upload = (t: ReturnType<typeof setup>, value: unknown) =>
    t.user.upload(
      screen.getByLabelText("Import macro file"),
      new File([JSON.stringify(value)], "m.json", { type: "application/json" }),
    );

  it.each(HOSTILE_RECORDINGS)("imports $name, and its card, timeline and replay panel render", async (entry) => {
    const t = setup({ sessions: [session("native_65552")] });
    await upload(t, { recordings: [entry.stored] });
    const dropped = entry.droppedSteps
      ? ` ${entry.droppedSteps} step(s) and 0 recording(s) could not be read and were left out.`
      : "";
    expect(status()).toBe(`Imported 1 recording(s).${dropped}`);
    const cardOf = () =>
      t.view.container.querySelector(`[data-recording="${entry.stored.recordingId}"]`) as HTMLElement;
    const shown = cardOf();
    expect(shown.textContent).toContain(`${entry.keptActions.length} step`);
    await t.user.click(within(shown).getByRole("button", { name: "Timeline" }));
    const timeline = screen.getByRole("dialog", { name: /^Timeline — / });
    expect(within(timeline).queryAllByRole("listitem").length).toBeGreaterThanOrEqual(entry.keptActions.length);
    await t.user.click(within(timeline).getByRole("button", { name: "Close" }));
    await t.user.click(within(cardOf()).getByRole("button", { name: "Replay" }));
    expect(screen.getByText(/^Map anchors — /)).toBeTruthy();
  });

  it("names both counts when whole recordings were left out", async () => {
    const t = setup();
    await upload(t, [...HOSTILE_RECORDINGS.map((entry) => entry.stored), NOT_A_RECORDING]);
    const steps = HOSTILE_RECORDINGS.reduce((sum, entry) => sum + entry.droppedSteps, 0);
    expect(status()).toBe(
      `Imported ${HOSTILE_RECORDINGS.length} recording(s). ${steps} step(s) and 1 recording(s) could not be read and were left out.`,
    );
    expect(t.view.container.querySelectorAll("[data-recording]")).toHaveLength(HOSTILE_RECORDINGS.length);
  });
});

describe("importing a large file", () => {
  it("refuses a file above 32 MiB without reading it, as it shows any refused import", async () => {
    const unread = { size: MACRO_IMPORT_MAX_BYTES + 1, text: () => Promise.reject(new Error("read")) };
    expect(await readImportFile(unread)).toEqual({ ok: false, error: IMPORT_TOO_LARGE });
    expect(await readImportFile({ size: MACRO_IMPORT_MAX_BYTES, text: async () => "[]" })).toEqual({
      ok: true,
      text: "[]",
    });
    const t = setup({ recordings: [named("r1", "Kept")] });
    const large = new File([new Uint8Array(MACRO_IMPORT_MAX_BYTES + 1)], "m.json", { type: "application/json" });
    await t.user.upload(screen.getByLabelText("Import macro file"), large);
    expect(status()).toBe("This file is larger than 32 MiB; nothing was imported.");
    expect(t.library.loadAll().map((r) => r.displayName)).toEqual(["Kept"]);
  });
});

describe("recording", () => {
  it("cannot start without tracked windows", () => {
    setup();
    const start = screen.getByRole("button", { name: "Start recording" }) as HTMLButtonElement;
    expect(start.disabled).toBe(true);
    expect(start.title).toBe("Track at least one window in Desktop Control before recording.");
  });

  it("shows each tracked window as an anchor card", () => {
    setup({ sessions: [session("native_65552"), session("win_3", "")], shell: true });
    const anchors = screen.getByRole("list", { name: "Scoped anchors" });
    expect(within(anchors).getByText("Untitled - Editor")).toBeTruthy();
    expect(within(anchors).getByText("Untitled window")).toBeTruthy();
    expect(within(anchors).getAllByText("DWM low")).toHaveLength(2);
    expect(within(anchors).getByText("OS hooks")).toBeTruthy();
    expect(within(anchors).getByText("capture only")).toBeTruthy();
  });

  it("records on every tracked window, names a stop by its entry, and saves the steps", async () => {
    const t = setup({ sessions: [session("native_65552"), session("native_7", "Notes")] });
    await t.user.click(screen.getByRole("button", { name: "Start recording" }));
    expect(t.desktop.refreshNativeWindows).toHaveBeenCalled();
    expect(t.recorder.owner).toBe("macros");
    expect(t.recorder.getScopeWindowIds()).toEqual(["native_65552", "native_7"]);
    expect(screen.getByText("Waiting for first step — interact with a tracked window or run a mission.")).toBeTruthy();
    act(() => {
      t.recorder.recordEvent("type", "native_65552", { text: "hi" }, undefined);
      t.recorder.recordEvent("click", "native_65552", {}, undefined);
    });
    expect(screen.getByText(/^Recording live · 2 steps/)).toBeTruthy();
    expect(screen.getByText("native_65552: 2 steps")).toBeTruthy();
    await t.user.type(screen.getByLabelText("Recording name"), "Greeting");
    await t.user.click(screen.getByRole("button", { name: "Stop & save" }));
    expect(status()).toBe("Saved “Greeting” (2 steps).");
    expect(t.library.loadAll()[0]).toMatchObject({ displayName: "Greeting", steps: [{ seq: 1 }, { seq: 2 }] });
    expect(t.capture.stop).toHaveBeenCalled();
  });

  it("names an unnamed empty recording by its local date and time", async () => {
    const t = setup({ sessions: [session("native_1")], now: Date.UTC(2026, 0, 2, 3, 4, 5) });
    await t.user.click(screen.getByRole("button", { name: "Start recording" }));
    await t.user.click(screen.getByRole("button", { name: "Stop & save" }));
    const name = `Recording ${new Date(Date.UTC(2026, 0, 2, 3, 4, 5)).toLocaleString()}`;
    expect(status()).toBe(`Saved “${name}” with 0 steps — nothing was captured.`);
  });

  it("says when the OS capture fails and keeps recording", async () => {
    const t = setup({ sessions: [session("native_1")], captureFails: true });
    await t.user.click(screen.getByRole("button", { name: "Start recording" }));
    await vi.waitFor(() => expect(status()).toBe("OS capture failed — automation-only recording continues."));
    expect(t.recorder.state).toBe("recording");
  });

  it("passes the step delay to the recorder; a blank field gives 400 and letters are refused", async () => {
    const t = setup({ sessions: [session("native_1")] });
    const field = screen.getByLabelText("Step delay (ms)");
    await t.user.clear(field);
    await t.user.type(field, "9x9999999");
    expect((field as HTMLInputElement).value).toBe("99999999");
    await t.user.tab();
    expect((field as HTMLInputElement).value).toBe("60000");
    await t.user.click(screen.getByRole("button", { name: "Start recording" }));
    expect(t.recorder.defaultDelayMs).toBe(60000);
    await t.user.click(screen.getByRole("button", { name: "Stop & save" }));
    await t.user.clear(screen.getByLabelText("Step delay (ms)"));
    await t.user.tab();
    await t.user.click(screen.getByRole("button", { name: "Start recording" }));
    expect(t.recorder.defaultDelayMs).toBe(400);
  });

  it("leaves a recording of another owner running, and says so", () => {
    const t = setup({ sessions: [session("native_1")] });
    act(() => void t.recorder.startRecording(["native_1"], "live-mode"));
    expect(
      screen.getByText("A recording is already running (Live Mode or the macro library). Stop it first."),
    ).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Start recording" })).toBeNull();
    t.capture.stop.mockClear();
    t.view.unmount();
    expect(t.capture.stop).not.toHaveBeenCalled();
    expect(t.recorder.state).toBe("recording");
  });

  it("stops the OS capture when the view is left while nothing records", () => {
    const t = setup();
    t.view.unmount();
    expect(t.capture.stop).toHaveBeenCalledTimes(1);
  });
});

describe("library", () => {
  const three = [
    named("r1", "Invoice run", { notes: "monthly billing", tags: ["finance"] }),
    named("r2", "Invoice check", { tags: ["finance", "audit"] }),
    named("r3", "Greeting"),
  ];

  it("searches name, notes and tags for every word", async () => {
    const t = setup({ recordings: three });
    const search = screen.getByLabelText("Search macros");
    await t.user.type(search, "invoice billing");
    expect(screen.getByText("1 of 3 match")).toBeTruthy();
    expect(screen.getAllByRole("listitem").some((li) => li.textContent?.includes("Invoice run"))).toBe(true);
    await t.user.clear(search);
    await t.user.type(search, "zebra");
    expect(screen.getByText("0 of 3 match — nothing found; clear the search to see everything.")).toBeTruthy();
  });

  it("offers tag chips with counts that filter the list", async () => {
    const t = setup({ recordings: three });
    await t.user.click(screen.getByRole("button", { name: "finance 2" }));
    expect(screen.getByText("2 of 3 match")).toBeTruthy();
  });

  it("marks a drifting recording for healing", () => {
    const drifting = named("r1", "Drifty", {
      anchorStats: {
        recentReplays: [
          { at: 1, totalSteps: 4, failedSteps: 1 },
          { at: 2, totalSteps: 4, failedSteps: 1 },
        ],
        resolutionFailures: 2,
      },
    });
    setup({ recordings: [drifting] });
    expect(within(card("Drifty")).getByText("drifting")).toBeTruthy();
    expect(within(card("Drifty")).getByText("Heal on next replay")).toBeTruthy();
  });

  it("edits notes and normalised tags without changing the version", async () => {
    const t = setup({ recordings: [named("r1", "Form", { schemaVersion: 4 })] });
    await t.user.click(within(card("Form")).getByRole("button", { name: "Edit notes" }));
    await t.user.type(screen.getByLabelText("Notes"), "fills the form");
    await t.user.type(screen.getByLabelText("Tags"), " Billing, billing,AUDIT ,abcdefghijklmnopqrstuvwxyz");
    await t.user.click(screen.getByRole("button", { name: "Save notes" }));
    expect(t.library.loadAll()[0]).toMatchObject({
      notes: "fills the form",
      tags: ["billing", "audit", "abcdefghijklmnopqrstuvwx"],
      schemaVersion: 4,
    });
  });
});

describe("card actions", () => {
  const form = () =>
    recordingOf([recordedStep(1, "click", { type: "click", relX: 0.5, relY: 0.5 })], {
      recordingId: "form",
      displayName: "Form",
    });

  it("queues with the auto window map", async () => {
    const t = setup({ recordings: [form()], sessions: [session("native_1")] });
    await t.user.click(within(card("Form")).getByRole("button", { name: "Queue" }));
    expect(status()).toBe("Queued “Form” — run the queue from Insights → Queue.");
    expect(t.queue.enqueueMacro).toHaveBeenCalledWith("form", "Form", { windowMap: { native_1: "native_1" } });
  });

  it("hands a schedule to the history and says where to schedule", async () => {
    const t = setup({ recordings: [form()], sessions: [session("native_1")] });
    await t.user.click(within(card("Form")).getByRole("button", { name: "Schedule" }));
    expect(status()).toBe("“Form” added to Mission history — use Schedule there.");
    expect(t.services.scheduleMacro).toHaveBeenCalledWith(expect.objectContaining({ recordingId: "form" }), {
      goal: "Form",
      windowMap: { native_1: "native_1" },
      parameterValues: {},
    });
  });

  it("loads as a plan without starting it", async () => {
    const t = setup({ recordings: [form()], sessions: [session("native_1")] });
    await t.user.click(within(card("Form")).getByRole("button", { name: "Load as plan" }));
    expect(status()).toBe("Loaded “Form” as a mission plan — run from the mission panel.");
    expect(t.engine.engine.loadPlan).toHaveBeenCalledWith(
      expect.objectContaining({ metadata: { sourceRecordingId: "form" } }),
    );
    expect(t.engine.engine.loadPlanAndStart).not.toHaveBeenCalled();
  });

  it("deletes the recording with its media", async () => {
    const t = setup({ recordings: [form()] });
    await t.user.click(within(card("Form")).getByRole("button", { name: "Delete" }));
    expect(status()).toBe("Recording removed.");
    expect(t.library.loadAll()).toEqual([]);
    expect(t.media.deleteMediaForRecording).toHaveBeenCalledWith("form");
  });

  it("chains in selection order, starts and queues the chain", async () => {
    const t = setup({ recordings: [named("r1", "One"), named("r2", "Two")] });
    await t.user.click(within(card("Two")).getByRole("button", { name: "Chain" }));
    await t.user.click(within(card("One")).getByRole("button", { name: "Chain" }));
    expect(screen.getByText("Macro chain — 1. Two → 2. One")).toBeTruthy();
    expect(within(card("Two")).getByRole("button", { name: "Chain 1" })).toBeTruthy();
    await t.user.click(screen.getByRole("button", { name: "Start chain" }));
    expect(status()).toBe("Chain started: 2 macro(s) as sequential phases.");
    const [[plan]] = t.engine.engine.loadPlanAndStart.mock.calls as unknown as [[{ goal: string }]];
    expect(plan.goal).toBe("Chain: Two → One");
    await t.user.click(screen.getByRole("button", { name: "Queue chain" }));
    expect(status()).toBe("Chain queued — run it from Insights → Queue.");
    expect(t.queue.enqueuePlan).toHaveBeenCalledTimes(1);
    await t.user.click(screen.getByRole("button", { name: "Clear" }));
    expect(screen.queryByLabelText("Macro chain")).toBeNull();
  });

  it.each(["running", "paused", "approval_needed"] as const)(
    "while the engine is %s, the actions that load a plan are off",
    async (engineStatus) => {
      const t = setup({ recordings: [named("r1", "One")] });
      act(() => t.engine.set({ status: engineStatus }));
      await t.user.click(within(card("One")).getByRole("button", { name: "Chain" }));
      for (const button of [
        within(card("One")).getByRole("button", { name: "Replay" }),
        within(card("One")).getByRole("button", { name: "Load as plan" }),
        screen.getByRole("button", { name: "Start chain" }),
      ]) {
        expect((button as HTMLButtonElement).disabled).toBe(true);
        expect(button.title).toBe("Stop the mission first");
      }
      expect((within(card("One")).getByRole("button", { name: "Queue" }) as HTMLButtonElement).disabled).toBe(false);
    },
  );
});

describe("replay", () => {
  const twoWindows = () =>
    recordingOf(
      [
        recordedStep(1, "click", { type: "click", relX: 0.5, relY: 0.5 }, { elementAnchor: { name: "Save" } }),
        recordedStep(
          2,
          "type",
          { type: "type", text: "", masked: true, secretRef: "secret_1" },
          { recordedWindowId: "native_2" },
        ),
        recordedStep(3, "click", { type: "click", relX: 0.1, relY: 0.1 }),
      ],
      {
        recordingId: "two",
        displayName: "Two windows",
        windows: [
          { recordedId: "native_1", titleSnapshot: "Form", processSnapshot: "form.exe", role: "tracked" },
          { recordedId: "native_2", titleSnapshot: "Mail", processSnapshot: "mail.exe", role: "tracked" },
        ],
      },
    );

  it("refuses to replay with a window unmapped and leaves the engine alone", async () => {
    const t = setup({ recordings: [twoWindows()], sessions: [session("native_1", "Form", "form.exe")] });
    await t.user.click(within(card("Two windows")).getByRole("button", { name: "Replay" }));
    const panel = screen.getByRole("region", { name: "Replay panel" });
    expect(within(panel).getByText("Map anchors — Two windows")).toBeTruthy();
    expect(within(panel).getByTitle("auto-mapped via tracked recorded id")).toBeTruthy();
    expect(within(panel).getByTitle("auto-mapped via no current match")).toBeTruthy();
    expect((within(panel).getByRole("switch", { name: "Credential takeover" }) as HTMLInputElement).checked).toBe(true);
    await t.user.click(within(panel).getByRole("button", { name: "Confirm replay" }));
    expect(status()).toBe("Map every window before replay.");
    expect(t.replay.startReplay).not.toHaveBeenCalled();
    expect(t.engine.engine.loadPlan).not.toHaveBeenCalled();
    expect(t.engine.engine.loadPlanAndStart).not.toHaveBeenCalled();
  });

  it("replays with the panel's choices and reports the run", async () => {
    const trace = {
      planId: "p1",
      runId: "run1",
      startedAt: 0,
      finishedAt: 2_000,
      outcome: "completed" as const,
      steps: [
        {
          phaseId: "x",
          stepId: "macro_1",
          action: "click",
          runtimeParams: {},
          attempts: 1,
          success: true,
          elapsedMs: 5,
        },
        {
          phaseId: "x",
          stepId: "macro_3",
          action: "click",
          runtimeParams: {},
          attempts: 2,
          success: false,
          elapsedMs: 5,
        },
      ],
      captureStats: {} as never,
    };
    const t = setup({
      recordings: [twoWindows()],
      sessions: [session("native_1", "Form", "form.exe"), session("native_9", "Mail", "mail.exe")],
      replayResult: {
        trace,
        verdicts: [{ stepId: "macro_1", outcome: "pass" }],
        heal: { recordingId: "two", heals: [{ stepId: "macro_3", seq: 3 }], tokens: 42 },
        message: "Replay finished with issues: 1 failed, 1 OK.",
      },
    });
    await t.user.click(within(card("Two windows")).getByRole("button", { name: "Replay" }));
    const panel = screen.getByRole("region", { name: "Replay panel" });
    await t.user.type(within(panel).getByLabelText("Secret secret_1"), "pw");
    await t.user.click(within(panel).getByRole("button", { name: "Confirm replay" }));
    expect(t.replay.startReplay).toHaveBeenCalledWith(
      expect.objectContaining({ recordingId: "two" }),
      expect.objectContaining({
        windowMap: { native_1: "native_1", native_2: "native_9" },
        speed: 1,
        secretValues: { secret_1: "pw" },
        credentialTakeover: true,
        heal: true,
      }),
    );
    await vi.waitFor(() => expect(status()).toBe("Replay finished with issues: 1 failed, 1 OK."));
    const report = screen.getByRole("region", { name: "Replay report" });
    expect(within(report).getByText("Replay report — Two windows")).toBeTruthy();
    expect(within(report).getByText("pass")).toBeTruthy();
    expect(within(report).getByText(/1 step\(s\) healed and verified this run/)).toBeTruthy();

    await t.user.click(within(report).getByRole("button", { name: "Apply healed anchors to recording" }));
    expect(status()).toBe("Healed anchors written back as a new revision.");
    expect(t.library.loadAll()[0].schemaVersion).toBe(6);

    t.setNow(777);
    await t.user.click(within(report).getByRole("button", { name: "Export run report" }));
    expect(status()).toBe("Exported run report (verdicts + skill metrics).");
    expect(vi.mocked(t.services.saveFile).mock.calls.at(-1)?.[0]).toBe("corvanthe-run-report-777.json");

    await t.user.click(within(report).getByRole("button", { name: "Distill to skill" }));
    expect(status()).toBe("Open the Skills tab to distill the most recent completed run.");
    t.lastRun.getLastCompletedRun.mockReturnValue({ trace: { planId: "p1" } });
    await t.user.click(within(report).getByRole("button", { name: "Distill to skill" }));
    expect(status()).toBe("Run staged for distillation — “Save as skill” is ready in the Skills tab.");
    expect(t.services.openSkills).toHaveBeenCalled();
  });

  it("lists a step that ran again after a failure once, with its last result", async () => {
    const step = (stepId: string, success: boolean, attempts: number) => ({
      phaseId: "x",
      stepId,
      action: "click",
      runtimeParams: {},
      attempts,
      success,
      elapsedMs: 5,
    });
    const trace = {
      planId: "p1",
      runId: "run1",
      startedAt: 0,
      finishedAt: 2_000,
      outcome: "completed" as const,
      steps: [step("macro_1", false, 1), step("macro_1", true, 2), step("macro_3", true, 1)],
      captureStats: {} as never,
    };
    const t = setup({
      recordings: [twoWindows()],
      sessions: [session("native_1", "Form", "form.exe"), session("native_9", "Mail", "mail.exe")],
      replayResult: { trace, verdicts: [], heal: null, message: "Replay finished: 2 step(s) OK." },
    });
    await t.user.click(within(card("Two windows")).getByRole("button", { name: "Replay" }));
    const panel = screen.getByRole("region", { name: "Replay panel" });
    await t.user.type(within(panel).getByLabelText("Secret secret_1"), "pw");
    await t.user.click(within(panel).getByRole("button", { name: "Confirm replay" }));
    await vi.waitFor(() => expect(status()).toBe("Replay finished: 2 step(s) OK."));
    const rows = within(screen.getByRole("region", { name: "Replay report" })).getAllByRole("listitem");
    expect(
      rows.map((row) => [row.querySelector("span")?.nextSibling?.textContent, row.textContent?.endsWith("ok")]),
    ).toEqual([
      ["#1", true],
      ["#3", true],
    ]);
  });

  it("previews each step as ✓, △ or ✗ with its first note", async () => {
    const t = setup({
      shell: true,
      recordings: [twoWindows()],
      sessions: [session("native_1", "Form", "form.exe")],
    });
    await t.user.click(within(card("Two windows")).getByRole("button", { name: "Replay" }));
    await t.user.click(screen.getByRole("button", { name: "Preview" }));
    const preview = await screen.findByLabelText("Preview");
    expect(within(preview).getByText('✓ #1 click "Save"')).toBeTruthy();
    expect(
      within(preview).getByText(
        '✗ #2 type masked secret — masked secret "secret_1" — will prompt (or take over) at replay',
      ),
    ).toBeTruthy();
    expect(
      within(preview).getByText("△ #3 click @ (0.10, 0.10) — no element anchor — coordinate-only replay"),
    ).toBeTruthy();
  });
});

describe("messages", () => {
  it("show for five seconds", async () => {
    const pending: { run: () => void; ms: number }[] = [];
    const timers: TimerApi = {
      setTimeout: (run, ms) => pending.push({ run, ms }),
      clearTimeout: () => undefined,
    };
    const t = setup({ recordings: [named("r1", "One")] }, timers);
    await t.user.click(screen.getByRole("button", { name: "Scan secrets" }));
    expect(pending.map((entry) => entry.ms)).toContain(5000);
    act(() => pending.find((entry) => entry.ms === 5000)?.run());
    expect(screen.queryByRole("status")).toBeNull();
  });
});
