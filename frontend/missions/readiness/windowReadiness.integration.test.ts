import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { systemClock } from "../../common/clock";
import type { MultiWindowMissionPlan } from "../../plan/planTypes";
import { shell } from "../../shell/native";
import { type MissionRun, startMissionRun } from "../../testing/missionRunFixture";
import { createReadinessRuntime } from "./readinessRuntime";
import { WindowReadinessService } from "./windowReadinessService";

const EDITOR = 65552;
const BROWSER = 65568;

function planIn(windowId: string, step: { action: string; params: Record<string, unknown> }): MultiWindowMissionPlan {
  return {
    id: "plan_readiness",
    goal: "g",
    chatId: "c",
    phases: [
      {
        id: "phase_1",
        label: "Work",
        targetApplication: { type: "any_matching", value: "any" },
        failurePolicy: "retry",
        steps: [{ id: "step_1", action: step.action, params: { windowId, ...step.params } }],
      },
    ],
  };
}

describe("window readiness on the simulated desktop", () => {
  let run: MissionRun;
  let readiness: WindowReadinessService;

  // Only the readiness preflight tracks windows here: nothing else is tracked.
  beforeAll(async () => {
    run = await startMissionRun();
    readiness = new WindowReadinessService(
      createReadinessRuntime({
        desktop: run.desktop,
        world: run.world,
        openUrl: (url) => shell.open(url),
        adaptiveResolution: () => false,
        clock: systemClock,
        sleep: (ms) => new Promise((done) => setTimeout(done, ms)),
      }),
      () => run.world.getState(),
    );
  });
  afterAll(async () => {
    await run?.stop();
  });

  const tracked = () => run.desktop.getHostSessionsSync().map((session) => session.target_window_id);

  it("finds the editor by its handle and tracks it, then by its fingerprint once reopened under a new handle", async () => {
    const plan = planIn(`native_${EDITOR}`, { action: "type", params: { text: "hello" } });
    const first = await readiness.prepare({ snapshot_payload: { plan } });
    expect(first.resolved).toEqual([
      { requirement_id: `winreq_native_${EDITOR}`, window_id: `native_${EDITOR}`, method: "native_hwnd" },
    ]);
    expect(tracked()).toEqual([`native_${EDITOR}`]);

    // The schedule keeps the manifest captured while the editor was known.
    const manifest = readiness.buildReadinessManifest(plan);
    expect(manifest.requirements[0]).toMatchObject({
      fingerprint: "editor.exe|untitled - editor",
      title_snapshot: "Untitled - Editor",
    });
    await run.door.sim.actions([
      { do: "close_window", hwnd: EDITOR },
      {
        do: "open_window",
        window: { hwnd: 70001, title: "Untitled - Editor", class: "EditorWindow", process: "editor.exe" },
      },
    ]);
    const again = await readiness.prepare({ snapshot_payload: { plan, window_readiness_manifest: manifest } });
    expect(again.resolved).toEqual([
      { requirement_id: `winreq_native_${EDITOR}`, window_id: "native_70001", method: "dwm_fingerprint" },
    ]);
    expect(again.manifest.requirements[0].last_resolved_window_id).toBe("native_70001");
  });

  it("reopens a closed browser from its URL and finds the new window by process and title", async () => {
    run.desktop.stopSession();
    await run.desktop.startSession(`native_${BROWSER}`);
    const plan = planIn(`native_${BROWSER}`, { action: "navigate", params: { url: "https://example.com/" } });
    const manifest = readiness.buildReadinessManifest(plan);
    expect(manifest.requirements[0]).toMatchObject({
      title_snapshot: "New Tab - Sim Browser",
      role: "browser",
      launch_hint: { kind: "url", value: "https://example.com/", confidence: "high" },
    });
    await run.door.sim.actions([{ do: "close_window", hwnd: BROWSER }]);

    const preparing = readiness.prepare({ snapshot_payload: { plan, window_readiness_manifest: manifest } });
    // The simulated opener only records the URL; the test opens the browser window it would have shown.
    for (let round = 0; round < 100 && run.shellRecords("open").length === 0; round++)
      await new Promise((r) => setTimeout(r, 20));
    expect(run.shellRecords("open")).toEqual([["https://example.com/"]]);
    await run.door.sim.actions([
      {
        do: "open_window",
        window: {
          hwnd: 70002,
          class: "SimBrowserWindow",
          process: "simbrowser.exe",
          browser: { url: "https://example.com/", pages: { "https://example.com/": { title: "Example Domain" } } },
        },
      },
    ]);
    const result = await preparing;
    expect(result.resolved).toEqual([
      { requirement_id: `winreq_native_${BROWSER}`, window_id: "native_70002", method: "url_restore_process_title" },
    ]);
    expect(run.desktop.getNativeWindowsSnapshot().find((w) => w.id === "native_70002")?.title).toBe(
      "Example Domain - Sim Browser",
    );
    const timing = run.world.getState().learning.programs.find((entry) => entry.programId === "prog_simbrowser_exe");
    expect(timing?.samples).toBe(1);
  });
});
