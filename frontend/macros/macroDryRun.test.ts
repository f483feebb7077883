import { describe, expect, it, vi } from "vitest";
import { type DryRunDeps, dryRunRecording } from "./macroDryRun";
import { recordedStep } from "../testing/macroRecordingFixture";
import type { MacroRecording } from "./macroRecording";

const step = recordedStep;

const recording: MacroRecording = {
  schemaVersion: 6,
  recordingId: "rec",
  displayName: "R",
  createdAt: 1,
  defaultDelayMs: 400,
  windows: [
    { recordedId: "native_1", titleSnapshot: "Form", processSnapshot: "form.exe", role: "tracked" },
    { recordedId: "win_2", titleSnapshot: "Mirror", processSnapshot: "", role: "tracked" },
  ],
  steps: [
    step(1, "click", { relX: 0.25, relY: 0.5 }),
    step(2, "click", {}, { elementAnchor: { automationId: "ok", name: "OK" } }),
    step(3, "click", {}, { elementAnchor: { name: "Gone" } }),
    step(4, "type", { text: "", masked: true, secretRef: "secret_1" }, { requiresApproval: true }),
    step(5, "type", { text: "abc" }, { recordedWindowId: "win_2", verify: { postconditions: [{}, {}] } }),
    step(6, "wait", { ms: 200 }),
    step(7, "click", {}, { elementAnchor: { name: "Probe fails" } }),
  ],
  source: "desktop",
};

function deps(shell: boolean): DryRunDeps & { probes: string[] } {
  const probes: string[] = [];
  return {
    probes,
    isShell: () => shell,
    refreshNativeWindows: vi.fn(async () => ({ ok: true })),
    getNativeWindowsSnapshot: () => [{ id: "native_9" }],
    probeElementState: async (windowId, locator) => {
      probes.push(`${windowId}:${String(locator.name)}`);
      if (locator.name === "OK") return { found: true };
      if (locator.name === "Gone") return { found: false };
      if (locator.name === "Probe fails") throw new Error("uia");
      return null;
    },
    now: () => 42,
  };
}

describe("dryRunRecording", () => {
  it("inside the shell checks the mapped windows and probes anchored clicks", async () => {
    const d = deps(true);
    const report = await dryRunRecording(recording, { native_1: "native_9" }, d);
    expect(d.refreshNativeWindows).toHaveBeenCalledTimes(1);
    expect(d.probes).toEqual(["native_9:OK", "native_9:Gone", "native_9:Probe fails"]);
    expect(report.liveChecksRan).toBe(true);
    expect(report.warnings).toEqual([
      "1 recorded window(s) are capture-only (win_*) — input steps against them cannot replay.",
      "1 of 4 clicks have no element anchor (coordinate-only).",
    ]);
    expect(report.steps.map((s) => [s.summary, s.windowStatus, s.elementStatus, s.notes])).toEqual([
      ["click @ (0.25, 0.50)", "ok", "skipped", ["no element anchor — coordinate-only replay"]],
      ['click "OK"', "ok", "ok", []],
      ['click "Gone"', "ok", "warn", ["anchor did not resolve — replay will fall back to coordinates"]],
      [
        "type masked secret",
        "ok",
        "skipped",
        ['masked secret "secret_1" — will prompt (or take over) at replay', "gated — requires approval on replay"],
      ],
      [
        "type 3 chars",
        "fail",
        "skipped",
        [
          "window is capture-only — input cannot be delivered",
          "carries 2 postcondition(s)",
          'window "win_2" not found on this desktop',
        ],
      ],
      ["wait 200ms", "ok", "skipped", []],
      ['click "Probe fails"', "ok", "skipped", []],
    ]);
    expect([report.resolvableSteps, report.totalRunnableSteps]).toEqual([5, 6]);
    expect(report.generatedAt).toBe(42);
  });

  it("outside the shell skips every live check and sends nothing", async () => {
    const d = deps(false);
    const report = await dryRunRecording(recording, {}, d);
    expect(d.refreshNativeWindows).not.toHaveBeenCalled();
    expect(d.probes).toEqual([]);
    expect(report.liveChecksRan).toBe(false);
    expect(report.steps.every((s) => s.windowStatus === "skipped" && s.elementStatus === "skipped")).toBe(true);
    // Only the step on the capture-only window cannot resolve.
    expect([report.resolvableSteps, report.totalRunnableSteps]).toEqual([5, 6]);
  });
});
