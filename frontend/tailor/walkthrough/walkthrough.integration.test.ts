// A walkthrough on the simulated editor through the command host: the model types, the user clicks,
// one step is skipped and one redone; the saved macro holds only what was kept.

import { describe, expect, it } from "vitest";
import { decision } from "../../missions/live/live.testkit";
import { useCmdhost } from "../../testing/cmdhostSession";
import { until } from "../../testing/doorRecorder";
import { liveOverDoor } from "../../testing/liveDoor";
import { createCandidateWalkthrough } from "./candidateWalkthrough";
import { candidate, walkFixture } from "./walkthrough.testkit";

const EDITOR = "native_65552";
const typeInEditor = (text: string) => decision({ type: "type", params: { windowId: EDITOR, text } });

describe("a walkthrough on the simulated editor", () => {
  const door = useCmdhost({ realTime: true });

  it("saves the macro without the skipped and rejected steps and marks the candidate walked", async () => {
    const live = await liveOverDoor(door);
    expect((await live.desktop.refreshNativeWindows()).ok).toBe(true);
    await live.desktop.startSession(EDITOR);
    const fixture = walkFixture({
      candidates: [
        candidate({
          goalText:
            "Note it: 1) Type the invoice number; 2) Click into the text; 3) Type a stray note; 4) Type the total",
          surfaces: [{ id: "s1", label: "Editor", kind: "app", boundWindowId: EDITOR }],
        }),
      ],
    });
    const walkthrough = createCandidateWalkthrough({ ...fixture.deps, live: live.service, recorder: live.recorder });
    await walkthrough.start("cand_1");
    await live.hooksOn();
    const total = () => live.recorder.getStats().total;

    live.model.script("decide", typeInEditor("INV-1042"));
    await walkthrough.runCurrent();
    await until(() => walkthrough.getState()?.agenda[0].status === "done", "the typed number");
    walkthrough.completeCurrent();

    walkthrough.setMode(1, "user");
    await walkthrough.runCurrent();
    const before = total();
    await door.sim.actions([{ do: "user_click", x: 500, y: 400 }]);
    await until(() => total() > before, "the user's click");
    walkthrough.completeCurrent();

    live.model.script("decide", typeInEditor(" stray"));
    await walkthrough.runCurrent();
    walkthrough.skipCurrent();

    live.model.script("decide", typeInEditor(" 99.00"), typeInEditor(" 42.00"));
    await walkthrough.runCurrent();
    await walkthrough.redoCurrent();
    await until(() => walkthrough.getState()?.agenda[3].status === "done", "the redone total");
    await walkthrough.finish();

    const [saved] = fixture.saved;
    expect(saved.steps.map((s) => [s.action, s.stepOrigin, s.params.text])).toEqual([
      ["type", "automation", "INV-1042"],
      ["click", "os", undefined],
      ["type", "automation", " 42.00"],
    ]);
    expect(fixture.plans).toHaveLength(1);
    expect(fixture.walked[0]).toEqual(["cand_1", saved.recordingId, fixture.plans[0].id, "hist_1", [2, 3]]);
  });
});
