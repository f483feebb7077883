import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { chatCompletion } from "../testing/nativeModelRoute";
import { type MissionRun, startMissionRun } from "../testing/missionRunFixture";
import { useProviderFixture } from "../testing/providerFixtureSession";
import { applyHealsToRecording } from "./macroHeal";
import type { MacroRecording } from "./macroRecording";
import { MacroReplayService } from "./macroReplayService";
import { MacroSelfHealer } from "./macroSelfHealer";
import { startMacroStatistics } from "./macroStatistics";
import { autoMapRecordingWindows } from "./macroWindowMap";

const EDITOR = "native_65552";
const COMPLETIONS = "POST /v1/chat/completions";
// The editor is 960 × 640; its Save button sits at [12, 6, 80, 28] and is moved to [700, 6, 80, 28].
const RECORDED_AT = { relX: 52 / 960, relY: 20 / 640 };
const MOVED_TO = { relX: 740 / 960, relY: 20 / 640 };

const fixture = useProviderFixture();

/** One click on the editor's Save, recorded with its anchor and the dialog it opened. */
function saveClickRecording(): MacroRecording {
  return {
    schemaVersion: 6,
    recordingId: "rec_save",
    displayName: "Save the note",
    createdAt: 1,
    defaultDelayMs: 0,
    source: "desktop",
    windows: [
      { recordedId: EDITOR, titleSnapshot: "Untitled - Editor", processSnapshot: "editor.exe", role: "tracked" },
    ],
    steps: [
      {
        seq: 1,
        tOffsetMs: 0,
        action: "click",
        recordedWindowId: EDITOR,
        stepOrigin: "os",
        params: { type: "click", windowId: EDITOR, ...RECORDED_AT, button: "left", clickCount: 1 },
        elementAnchor: { automationId: "saveButton", name: "Save", controlType: "Button" },
        verify: {
          tier: "element",
          // The post-state's foreground is the step's own window (the editor), so the dialog's
          // fingerprint check stays inconclusive there; the focus on the dialog decides.
          postconditions: [
            { kind: "foreground_fingerprint", expected: "editor.exe|save as", stability: "low" },
            { kind: "focus_on", target: { name: "Save As", controlType: "window" }, stability: "high" },
          ],
        },
      },
    ],
  };
}

describe("replaying a drifted recording on the simulated desktop", () => {
  let mission: MissionRun;

  beforeAll(async () => {
    mission = await startMissionRun({
      modelBaseUrl: fixture.url("/v1"),
      verification: { enforcement: "enforce", policy: "standard" },
    });
    await mission.desktop.startSession(EDITOR);
  });
  afterAll(async () => {
    await mission?.stop();
  });

  it("heals the moved, renamed button through one vision call and writes the fix back as a revision", async () => {
    const library = new Map<string, MacroRecording>([["rec_save", saveClickRecording()]]);
    const storage = {
      loadAll: () => [...library.values()],
      upsertRecording: (recording: MacroRecording) => void library.set(recording.recordingId, recording),
    };
    startMacroStatistics({ engine: mission.engine, storage, now: Date.now });
    const healer = new MacroSelfHealer({
      engine: mission.engine,
      llm: mission.llm,
      usage: { measureLlmTokens: async (work) => ({ result: await work(), tokens: 0 }) },
      windowFrame: (windowId) => mission.desktop.captureWindowFrameBase64Png(windowId),
    });
    const replay = new MacroReplayService({
      engine: mission.engine,
      healer,
      world: mission.world,
      verdicts: mission.verdicts,
    });

    await mission.door.sim.actions([
      {
        do: "set_element",
        hwnd: 65552,
        element: "saveButton",
        id: "storeButton",
        name: "Store",
        rect: [700, 6, 80, 28],
      },
    ]);
    fixture.script(
      COMPLETIONS,
      chatCompletion({
        canHeal: true,
        ...MOVED_TO,
        anchor: { name: "Store", controlType: "Button", automationId: "storeButton" },
        note: "the button moved to the right and is called Store now",
      }),
    );

    const recording = library.get("rec_save")!;
    const { windowMap, resolutions } = autoMapRecordingWindows(recording, mission.desktop.getHostSessionsSync(), {
      world: mission.world,
      adaptiveResolution: false,
    });
    expect(resolutions[0]).toMatchObject({ reason: "exact-id", suggestedTargetId: EDITOR });
    const started = replay.startReplay(recording, { windowMap, resolutions, heal: true });
    if (!started.ok) throw new Error(started.error);
    const result = await started.finished;
    await mission.engine.settled();

    const asked = fixture.requestsTo(COMPLETIONS);
    expect(asked).toHaveLength(1);
    expect(asked[0].body).toContain('foreground_fingerprint: \\"editor.exe|save as\\"');
    const state = await mission.door.sim.state();
    expect(state.windows.some((window) => window.title === "Save As")).toBe(true);
    expect(result?.message).toBe("Replay finished: 1 step(s) OK.");
    expect(result?.trace.steps.at(-1)).toMatchObject({ stepId: "macro_1", success: true, repaired: true });
    expect(result?.heal?.heals).toEqual([
      expect.objectContaining({
        stepId: "macro_1",
        verified: true,
        after: {
          ...MOVED_TO,
          elementAnchor: { automationId: "storeButton", name: "Store", controlType: "Button" },
        },
      }),
    ]);

    const replayed = library.get("rec_save")!;
    expect(replayed.anchorStats?.recentReplays[0]).toMatchObject({ totalSteps: 1, failedSteps: 0, healedSteps: 1 });
    const healed = applyHealsToRecording(replayed, result!.heal!.heals, Date.now());
    expect(healed.revisions).toHaveLength(1);
    expect(healed.revisions![0]).toMatchObject({
      revision: 0,
      note: expect.stringMatching(/^self-heal \d{4}-\d\d-\d\d$/),
    });
    expect(healed.steps[0]).toMatchObject({ params: MOVED_TO, elementAnchor: { automationId: "storeButton" } });

    const location = mission.world.findLocationByLastNativeWindowId(EDITOR);
    expect(location).toBeDefined();
    const learned = mission.world.getState().learning.locations.find((entry) => entry.locationId === location!.id);
    expect(learned?.methods).toContainEqual(expect.objectContaining({ method: "exact_id", attempts: 1, successes: 1 }));
  });
});
