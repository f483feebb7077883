// @vitest-environment jsdom
import { act, cleanup, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { SHADOW_NOTE } from "../missions/views/define/runResults/RunResultsPanel";
import { RECORDING_BUSY, TRACK_A_WINDOW } from "../missions/views/define/planEditor/planRecording";
import { FakeNative } from "../testing/fakeNative";
import { samplePlan } from "../testing/fakeWorkflowEngine";
import { macros, missionViewServices, verdictLogService } from "./composition";

// The composition's services run on these in place of the page's timers, so each test's end clears
// the saves and polls they left armed.
const compositionTimers = await vi.hoisted(async () => (await import("../testing/clearableTimers")).clearableTimers());
vi.mock("../common/clock", async (original) => ({
  ...(await original<typeof import("../common/clock")>()),
  browserTimers: compositionTimers,
}));

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  compositionTimers.clearAll();
});

describe("the plan dock's slots as the composition fills them", () => {
  it("the run results read the composed verdict log and settings, and save the report through the shell", async () => {
    const RunResults = missionViewServices.runResults!;
    expect(missionViewServices.refine?.EnhanceDialog).toBeTypeOf("function");
    expect(missionViewServices.refine?.RefineDialog).toBeTypeOf("function");
    render(<RunResults runId="run_wired" />);
    expect(screen.getByText(SHADOW_NOTE)).toBeTruthy();

    act(() =>
      verdictLogService.append({
        runId: "run_wired",
        planOrSkillId: "plan_w",
        stepId: "step_find",
        tierUsed: "element",
        checks: [
          {
            postcondition: { kind: "element_appears", target: { name: "Totals" } },
            observed: "absent",
            pass: false,
          },
        ],
        outcome: "fail",
        polledMs: 0,
        latencyMs: 3,
        escalatedToVision: false,
        ts: 5,
      }),
    );
    const user = userEvent.setup();
    await user.click(screen.getByRole("button", { name: "Explain this failure" }));
    expect(
      within(screen.getByRole("region", { name: "Failure brief" })).getByText(
        "step_find [anchor_drift] element_appears — observed: absent",
      ),
    ).toBeTruthy();

    // The export goes through the shell's save, which answers the name it wrote.
    const shell = new FakeNative();
    shell.answer("save_download_file", (args) => `${String(args.fileName).replace(/\.json$/, "")} (1).json`);
    const uninstall = shell.install(window as never);
    try {
      await user.click(screen.getByRole("button", { name: "Export run report" }));
      const [save] = shell.callsOf("save_download_file");
      const { fileName, contents } = save.args as { fileName: string; contents: string };
      expect(fileName).toMatch(/^run-report-\d+\.json$/);
      expect(JSON.parse(contents).runs).toContainEqual(expect.objectContaining({ runId: "run_wired", fail: 1 }));
      expect((await screen.findByRole("status")).textContent).toBe(
        `Saved ${fileName.replace(/\.json$/, "")} (1).json to Downloads.`,
      );
    } finally {
      uninstall();
    }
  });

  it("the editor's recording road reads the composed recorder and the tracked host sessions", () => {
    const recording = missionViewServices.recording!;
    const place = { kind: "phaseAfter", phaseId: "phase_open" } as const;
    expect(recording.start(samplePlan(), place)).toBe(TRACK_A_WINDOW);
    const { macroRecorderService } = macros;
    expect(macroRecorderService.startRecording(["native_1"], "macros")).toBe(true);
    try {
      expect(recording.start(samplePlan(), place)).toBe(RECORDING_BUSY);
      expect(macroRecorderService.owner).toBe("macros");
    } finally {
      macroRecorderService.stopRecording("", "macros");
    }
  });
});
