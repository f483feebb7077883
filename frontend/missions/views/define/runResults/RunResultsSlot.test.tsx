// @vitest-environment jsdom
import { act, cleanup, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { systemClock } from "../../../../common/clock";
import { ActionJournalService } from "../../../records/actionJournalService";
import type { JournalEntry } from "../../../records/journalFold";
import { RUN_REPORT_SCHEMA } from "../../../records/runReport";
import { VerdictLogService } from "../../../records/verdictLogService";
import type { VerdictLogEntry } from "../../../../plan/verdicts";
import type { VerificationEnforcement } from "../../../../settings/settingsRecord";
import { clearableTimers } from "../../../../testing/clearableTimers";
import { fakeEngine } from "../../../../testing/fakeWorkflowEngine";
import { MemoryStorage } from "../../../../testing/fakeNative";
import { fakeDownloads } from "../../../../testing/fakeDownloads";
import { manualTimers } from "../../../../testing/manualTimers";
import { ASKING_TEXT } from "./FailureBriefView";
import { OFF_NOTE, SHADOW_NOTE } from "./RunResultsPanel";
import { createRunResultsSlot } from "./RunResultsSlot";

/** The records' debounced saves, cleared as each test ends. */
const recordTimers = clearableTimers();
afterEach(() => {
  cleanup();
  recordTimers.clearAll();
});

const NOW = 1_700_000_000_000;

function verdict(stepId: string, fields: Partial<VerdictLogEntry> = {}): VerdictLogEntry {
  return {
    runId: "run_1",
    planOrSkillId: "plan_sample",
    stepId,
    tierUsed: "element",
    checks: [],
    outcome: "pass",
    polledMs: 5,
    latencyMs: 12,
    escalatedToVision: false,
    ts: 1000,
    ...fields,
  };
}

const navigationFail = (stepId: string, ts = 1000) =>
  verdict(stepId, {
    outcome: "fail",
    ts,
    checks: [{ postcondition: { kind: "url_contains", expected: "inbox" }, observed: "url=about:blank", pass: false }],
  });

function journalEntry(fields: Partial<JournalEntry> = {}): JournalEntry {
  return {
    id: "j1",
    runId: "run_1",
    planId: "plan_sample",
    goal: "Open the report",
    startedAt: 1,
    finishedAt: 2,
    outcome: "failed",
    totalSteps: 3,
    failedSteps: 1,
    repairedSteps: 0,
    events: [
      {
        stepId: "step_click",
        phaseId: "phase_open",
        action: "click",
        summary: "clicked Totals",
        success: false,
        repaired: false,
        appeared: [],
        disappeared: [],
        consequential: false,
      },
    ],
    windowsAppeared: [],
    windowsDisappeared: [],
    navigations: [],
    typedChars: 0,
    consequentialSteps: 0,
    captureStats: { attempted: 2, byKind: { page_text: 2 }, charsGathered: 40, keysStored: ["a"], keysConsumed: [] },
    ...fields,
  };
}

function fakeSettings(enforcement: VerificationEnforcement) {
  const listeners = new Set<() => void>();
  let current = enforcement;
  return {
    getSettings: () => ({ verification: { enforcement: current, policy: "standard" as const } }),
    subscribe: (listener: () => void) => {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    set(next: VerificationEnforcement) {
      current = next;
      for (const listener of listeners) listener();
    },
  };
}

function setup(
  options: {
    verdicts?: VerdictLogEntry[];
    journal?: JournalEntry[];
    status?: "failed" | "completed";
    enforcement?: VerificationEnforcement;
    explain?: () => Promise<string>;
  } = {},
) {
  const verdicts = new VerdictLogService({
    storage: () => new MemoryStorage(),
    isShell: () => false,
    openStore: () => Promise.reject(new Error("no store file here")),
    timers: recordTimers,
  });
  for (const entry of options.verdicts ?? []) verdicts.append(entry);
  const journal = new ActionJournalService({
    storage: () => new MemoryStorage(),
    timers: recordTimers,
    clock: systemClock,
    loadEngine: () => Promise.reject(new Error("no engine")),
  });
  for (const entry of options.journal ?? []) journal.record(entry);
  const settings = fakeSettings(options.enforcement ?? "enforce");
  const fake = fakeEngine({ runId: "run_1", status: options.status ?? "failed" });
  const explainFailure = vi.fn(options.explain ?? (async () => "The page never loaded."));
  const downloads = fakeDownloads();
  const saveFile = downloads.save;
  const timers = manualTimers();
  const RunResults = createRunResultsSlot({
    verdicts,
    journal,
    settings,
    engine: fake.engine,
    explainFailure,
    saveFile,
    skills: () => [],
    now: () => NOW,
    timers,
  });
  render(<RunResults runId="run_1" />);
  return { user: userEvent.setup(), explainFailure, saveFile, downloads, settings, fake, verdicts, timers };
}

const brief = () => screen.getByRole("region", { name: "Failure brief" });
const lines = (name: string) =>
  within(brief())
    .getAllByRole("listitem")
    .filter((item) => item.closest("ul")?.getAttribute("aria-label") === name)
    .map((item) => item.textContent);

describe("the run-results slot: failure brief", () => {
  it("shows the headline, the findings and the suggestions of the run's verdicts", async () => {
    const { user } = setup({
      // Another run's failure is not this run's finding.
      verdicts: [
        navigationFail("step_nav"),
        verdict("step_click"),
        { ...navigationFail("step_other"), runId: "run_0" },
      ],
    });
    await user.click(screen.getByRole("button", { name: "Explain this failure" }));
    expect(
      within(brief()).getByText("1 step went wrong — most likely the expected page/title never appeared."),
    ).toBeTruthy();
    expect(lines("Findings")).toEqual(["step_nav [navigation] url_contains — observed: url=about:blank"]);
    expect(lines("Suggestions")).toEqual(["Retry — the page/app may simply have been slow"]);
  });

  it("lists at most five findings", async () => {
    const steps = ["s1", "s2", "s3", "s4", "s5", "s6"];
    const { user } = setup({ verdicts: steps.map((id) => navigationFail(id)) });
    await user.click(screen.getByRole("button", { name: "Explain this failure" }));
    expect(within(brief()).getByText(/^6 steps went wrong/)).toBeTruthy();
    expect(lines("Findings").map((line) => line?.split(" ")[0])).toEqual(["s1", "s2", "s3", "s4", "s5"]);
  });

  it("reads the journal entry of the run when no verdict failed", async () => {
    const { user } = setup({
      verdicts: [verdict("step_nav")],
      // The newest journal entry is another run's.
      journal: [journalEntry(), journalEntry({ runId: "run_0", id: "j0", failedSteps: 0, outcome: "completed" })],
    });
    await user.click(screen.getByRole("button", { name: "Explain this failure" }));
    expect(lines("Findings")).toEqual([
      "step_click [unknown] the step failed to execute (no verification evidence was recorded)",
    ]);
    expect(lines("Suggestions")).toEqual(["Re-record the failing portion — the flow may have changed"]);
  });

  it.each([
    ["a failed run without failing verdicts", "failed", [verdict("step_nav")], true],
    ["a completed run with a failing verdict", "completed", [navigationFail("step_nav")], true],
    ["a completed run whose verdicts all passed", "completed", [verdict("step_nav")], false],
  ] as const)("offers the brief for %s", (_name, status, verdicts, offered) => {
    setup({ status, verdicts: [...verdicts] });
    expect(screen.queryByRole("button", { name: "Explain this failure" }) !== null).toBe(offered);
  });

  it("asks the model for the brief and shows its answer", async () => {
    let answer: (text: string) => void = () => {};
    const { user, explainFailure } = setup({
      verdicts: [navigationFail("step_nav")],
      explain: () => new Promise<string>((resolve) => (answer = resolve)),
    });
    await user.click(screen.getByRole("button", { name: "Explain this failure" }));
    await user.click(screen.getByRole("button", { name: "AI explanation" }));
    expect(screen.getByRole("button", { name: ASKING_TEXT })).toHaveProperty("disabled", true);
    expect(explainFailure).toHaveBeenCalledWith(
      expect.objectContaining({ runId: "run_1", contextLines: expect.arrayContaining(["run run_1"]) }),
    );
    await act(async () => answer("The page never loaded."));
    expect((await screen.findByLabelText("AI explanation")).textContent).toBe("The page never loaded.");
  });

  it("says the explanation is unavailable when the model fails, and keeps the brief", async () => {
    const { user } = setup({
      verdicts: [navigationFail("step_nav")],
      explain: () => Promise.reject(new Error("HTTP 503 from compat/scripted")),
    });
    await user.click(screen.getByRole("button", { name: "Explain this failure" }));
    await user.click(screen.getByRole("button", { name: "AI explanation" }));
    expect((await screen.findByRole("alert")).textContent).toBe(
      "AI explanation unavailable (HTTP 503 from compat/scripted). The brief above is complete.",
    );
    expect(lines("Findings")).toHaveLength(1);
    expect(screen.getByRole("button", { name: "AI explanation" })).toHaveProperty("disabled", false);
  });

  it("a fresh brief drops the explanation of the one before", async () => {
    const { user } = setup({ verdicts: [navigationFail("step_nav")] });
    await user.click(screen.getByRole("button", { name: "Explain this failure" }));
    await user.click(screen.getByRole("button", { name: "AI explanation" }));
    expect(await screen.findByLabelText("AI explanation")).toBeTruthy();
    await user.click(screen.getByRole("button", { name: "Explain this failure" }));
    expect(screen.queryByLabelText("AI explanation")).toBeNull();
  });
});

describe("the run-results slot: enforcement and the run report", () => {
  it("follows the enforcement setting", () => {
    const { settings } = setup({ enforcement: "shadow" });
    expect(screen.getByText(SHADOW_NOTE)).toBeTruthy();
    act(() => settings.set("off"));
    expect(screen.queryByText(SHADOW_NOTE)).toBeNull();
    expect(screen.getByText(OFF_NOTE)).toBeTruthy();
  });

  it("names the file the save wrote, or says the save failed", async () => {
    const { user, timers, downloads } = setup({ verdicts: [verdict("step_click")] });
    downloads.files.set(`run-report-${NOW}.json`, "an earlier report");
    await user.click(screen.getByRole("button", { name: "Export run report" }));
    expect((await screen.findByRole("status")).textContent).toBe(`Saved run-report-${NOW} (1).json to Downloads.`);
    act(() => timers.fire(5000));
    downloads.failWith("Permission denied");
    await user.click(screen.getByRole("button", { name: "Export run report" }));
    expect((await screen.findByRole("status")).textContent).toBe(
      `Could not save run-report-${NOW}.json: Permission denied`,
    );
  });

  it("says where the report went for five seconds", async () => {
    const { user, timers } = setup({ verdicts: [verdict("step_click")] });
    await user.click(screen.getByRole("button", { name: "Export run report" }));
    const saved = `Saved run-report-${NOW}.json to Downloads.`;
    expect((await screen.findByRole("status")).textContent).toBe(saved);
    act(() => timers.fire(4999));
    expect(screen.getByRole("status").textContent).toBe(saved);
    act(() => timers.fire(5000));
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("saves run-report-<ms>.json with the verdict rollups and the journal's captures", async () => {
    const { user, saveFile } = setup({
      verdicts: [navigationFail("step_nav"), verdict("step_click"), { ...verdict("step_nav"), runId: "run_0" }],
      journal: [journalEntry()],
    });
    await user.click(screen.getByRole("button", { name: "Export run report" }));
    expect(saveFile).toHaveBeenCalledTimes(1);
    const [name, text] = saveFile.mock.calls[0] as [string, string];
    expect(name).toBe(`run-report-${NOW}.json`);
    const report = JSON.parse(text);
    expect(report).toMatchObject({
      schema: RUN_REPORT_SCHEMA,
      exportedAt: NOW,
      totals: { runs: 2, verdicts: 3, pass: 2, fail: 1, inconclusive: 0, skipped: 0 },
      skills: [],
      captures: { runsWithCaptures: 1, attempted: 2, byKind: { page_text: 2 }, charsGathered: 40, keysStored: 1 },
    });
    expect(report.runs.map((run: { runId: string; total: number }) => [run.runId, run.total]).sort()).toEqual([
      ["run_0", 1],
      ["run_1", 2],
    ]);
    expect(text).toBe(JSON.stringify(report, null, 2));
  });
});
