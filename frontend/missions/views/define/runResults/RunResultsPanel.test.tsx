// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { VerdictLogEntry } from "../../../../plan/verdicts";
import {
  CAPACITY_NOTE,
  NO_CHECKS_TEXT,
  NO_VERDICTS_TEXT,
  OFF_NOTE,
  RunResultsPanel,
  SHADOW_NOTE,
} from "./RunResultsPanel";

afterEach(cleanup);

function entry(stepId: string, ts: number, fields: Partial<VerdictLogEntry> = {}): VerdictLogEntry {
  return {
    runId: "run_1",
    planOrSkillId: "plan_1",
    stepId,
    tierUsed: "element",
    checks: [],
    outcome: "pass",
    polledMs: 40,
    latencyMs: 40,
    escalatedToVision: false,
    ts,
    ...fields,
  };
}

class FakeLog {
  listeners = new Set<() => void>();
  constructor(public entries: VerdictLogEntry[]) {}
  list = () => [...this.entries];
  subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };
  append(e: VerdictLogEntry) {
    this.entries.push(e);
    for (const listener of this.listeners) listener();
  }
}

const mixedRun = () =>
  new FakeLog([
    entry("s2", 10, {
      outcome: "fail",
      checks: [
        {
          postcondition: { kind: "focus_on", target: { automationId: "bodyField" }, stability: "high" },
          observed: "#bodyField · focus=toField",
          pass: false,
        },
      ],
    }),
    entry("s1", 20, { outcome: "inconclusive", latencyMs: 1400, escalatedToVision: true }),
    entry("s2", 30, { latencyMs: 12 }),
    entry("other", 40, { runId: "run_2", outcome: "fail" }),
  ]);

describe("RunResultsPanel", () => {
  it.each([
    { enforcement: "shadow" as const, shown: SHADOW_NOTE, hidden: OFF_NOTE },
    { enforcement: "off" as const, shown: OFF_NOTE, hidden: SHADOW_NOTE },
  ])("shows the $enforcement note", ({ enforcement, shown, hidden }) => {
    render(<RunResultsPanel runId="run_1" verdicts={mixedRun()} enforcement={enforcement} />);
    expect(screen.getByText(shown)).toBeTruthy();
    expect(screen.queryByText(hidden)).toBeNull();
  });

  it("lists one row per step in time order with ×n, chips and the verified count", () => {
    render(<RunResultsPanel runId="run_1" verdicts={mixedRun()} enforcement="enforce" />);
    expect(screen.queryByText(SHADOW_NOTE)).toBeNull();
    const rows = screen.getAllByRole("listitem");
    expect(rows.map((row) => row.textContent)).toEqual([
      "s1inconclusive · element · 1400ms",
      "s2×2pass · element · 12ms",
    ]);
    expect(screen.getByLabelText("vision")).toBeTruthy();
    // The chips count steps by their latest verdict: s2's failed attempt was repaired.
    expect(screen.getByText("pass 1")).toBeTruthy();
    expect(screen.queryByText(/^fail/)).toBeNull();
    expect(screen.getByText("inconclusive 1")).toBeTruthy();
    expect(screen.queryByText(/^skipped/)).toBeNull();
    expect(screen.getByText("1 verified step(s)")).toBeTruthy();
  });

  it("expands a row to its checks, or says it has none", () => {
    const log = new FakeLog([
      entry("s1", 1, { outcome: "fail", reason: "modal in the way" }),
      entry("s1", 2, {
        outcome: "fail",
        checks: [
          {
            postcondition: { kind: "window_title_contains", expected: "Example Domain" },
            observed: 'title="Loading"',
            pass: false,
          },
        ],
      }),
    ]);
    render(<RunResultsPanel runId="run_1" verdicts={log} enforcement="enforce" />);
    fireEvent.click(screen.getByText("s1"));
    expect(screen.getByText("window_title_contains")).toBeTruthy();
    expect(screen.getByText("Example Domain")).toBeTruthy();
    expect(screen.getByText('title="Loading"')).toBeTruthy();
    cleanup();
    render(<RunResultsPanel runId="run_1" verdicts={new FakeLog([entry("s9", 1)])} enforcement="enforce" />);
    fireEvent.click(screen.getByText("s9"));
    expect(screen.getByText(NO_CHECKS_TEXT)).toBeTruthy();
  });

  it("shows the empty text, the capacity note, and follows the log", () => {
    const log = new FakeLog(Array.from({ length: 999 }, (_, i) => entry(`s${i}`, i, { runId: "run_old" })));
    render(<RunResultsPanel runId="run_1" verdicts={log} enforcement="enforce" />);
    expect(screen.getByText(NO_VERDICTS_TEXT)).toBeTruthy();
    expect(screen.queryByText(CAPACITY_NOTE)).toBeNull();
    act(() => log.append(entry("s1", 5000)));
    expect(screen.getByText(CAPACITY_NOTE)).toBeTruthy();
    expect(screen.queryByText(NO_VERDICTS_TEXT)).toBeNull();
  });

  it("collapses under its header", () => {
    render(<RunResultsPanel runId="run_1" verdicts={mixedRun()} enforcement="shadow" />);
    fireEvent.click(screen.getByText("Run results"));
    expect(screen.queryByText(SHADOW_NOTE)).toBeNull();
    expect(screen.queryAllByRole("listitem")).toEqual([]);
    expect(screen.getByText("1 verified step(s)")).toBeTruthy();
  });

  it("hides both buttons without their props and calls them with the run id", () => {
    render(<RunResultsPanel runId="run_1" verdicts={mixedRun()} enforcement="enforce" />);
    expect(screen.queryByText("Explain this failure")).toBeNull();
    expect(screen.queryByText("Export run report")).toBeNull();
    cleanup();
    const explain = vi.fn();
    const exportReport = vi.fn();
    render(
      <RunResultsPanel
        runId="run_1"
        verdicts={mixedRun()}
        enforcement="enforce"
        explain={explain}
        exportReport={exportReport}
      />,
    );
    fireEvent.click(screen.getByText("Explain this failure"));
    fireEvent.click(screen.getByText("Export run report"));
    expect(explain).toHaveBeenCalledWith("run_1");
    expect(exportReport).toHaveBeenCalledWith("run_1");
  });

  it.each<[string, VerdictLogEntry[], boolean, string[], boolean]>([
    ["a clean run", [entry("s1", 1)], false, ["pass 1"], false],
    ["a clean run that failed", [entry("s1", 1)], true, ["pass 1"], true],
    // The repaired attempt's failure is not a failed step of the completed run.
    [
      "a completed run whose one failure was repaired",
      [entry("s1", 1, { outcome: "fail" }), entry("s1", 2)],
      false,
      ["pass 1"],
      false,
    ],
    [
      "a step that failed again after its repair",
      [entry("s1", 1), entry("s1", 2, { outcome: "fail" })],
      false,
      ["pass 0", "fail 1"],
      true,
    ],
    [
      "a step left inconclusive",
      [entry("s1", 1, { outcome: "fail" }), entry("s1", 2, { outcome: "inconclusive" })],
      false,
      ["pass 0", "inconclusive 1"],
      true,
    ],
  ])("%s: chips and the explanation", (_case, entries, runFailed, chips, explained) => {
    render(
      <RunResultsPanel
        runId="run_1"
        verdicts={new FakeLog(entries)}
        enforcement="enforce"
        runFailed={runFailed}
        explain={() => undefined}
      />,
    );
    const header = screen.getByText("Run results").parentElement!;
    expect([...header.querySelectorAll("span.rounded")].map((chip) => chip.textContent)).toEqual(chips);
    expect(screen.queryByText("Explain this failure") !== null).toBe(explained);
  });
});
