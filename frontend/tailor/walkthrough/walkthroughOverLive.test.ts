// The walkthrough over the real Live Mode and macro recorder, with a scripted planning model: what
// the saved macro holds after auto, user, skipped and redone steps.

import { describe, expect, it } from "vitest";
import { EDITOR, MAIL, decision, liveKit } from "../../missions/live/live.testkit";
import { createCandidateWalkthrough } from "./candidateWalkthrough";
import { candidate, walkFixture } from "./walkthrough.testkit";

const typeInEditor = (text: string) => decision({ type: "type", params: { windowId: EDITOR, text } });

describe("a walkthrough over Live Mode", () => {
  it("saves the macro without the skipped and rejected steps, stores the plan and marks the candidate walked", async () => {
    const kit = liveKit();
    const fixture = walkFixture({
      candidates: [
        candidate({
          goalText: "File it: 1) Type the invoice number; 2) Click the mail; 3) Type a stray note; 4) Type the total",
          surfaces: [
            { id: "s1", label: "Editor", kind: "app", boundWindowId: EDITOR },
            { id: "s2", label: "Mail", kind: "app", boundWindowId: MAIL },
          ],
        }),
      ],
    });
    const walkthrough = createCandidateWalkthrough({ ...fixture.deps, live: kit.service, recorder: kit.recorder });
    await walkthrough.start("cand_1");
    expect(kit.session()).toMatchObject({
      targetWindowIds: [EDITOR, MAIL],
      primaryWindowId: EDITOR,
      guidedCapture: true,
    });

    kit.model.script("decide", typeInEditor("INV-1042"));
    walkthrough.markParameter(0, "Invoice number");
    await walkthrough.runCurrent();
    expect(walkthrough.getState()?.agenda[0]).toMatchObject({ status: "done", seqStart: 1, seqEnd: 1 });
    walkthrough.completeCurrent();

    walkthrough.setMode(1, "user");
    await walkthrough.runCurrent();
    kit.userInput({ kind: "click", hwnd: 100, screenX: 400, screenY: 400, button: "left" });
    walkthrough.completeCurrent();

    kit.model.script("decide", typeInEditor("stray"));
    await walkthrough.runCurrent();
    walkthrough.skipCurrent();

    kit.model.script("decide", typeInEditor("99.00 wrong"), typeInEditor("42.00"));
    await walkthrough.runCurrent();
    await walkthrough.redoCurrent();
    await walkthrough.finish();

    const [saved] = fixture.saved;
    expect(saved.steps.map((s) => [s.seq, s.action, s.params.text])).toEqual([
      [1, "type", "INV-1042"],
      [2, "click", undefined],
      [3, "type", "42.00"],
    ]);
    expect(saved.parameters?.[0]).toMatchObject({ id: "param_1", defaultValue: "INV-1042" });
    expect(kit.saved.at(-1)?.steps).toHaveLength(3);
    expect(fixture.plans).toHaveLength(1);
    expect(fixture.walked[0]).toEqual(["cand_1", saved.recordingId, fixture.plans[0].id, "hist_1", [0, 2, 3]]);
    expect(walkthrough.getState()?.status).toBe("finished");
  });
});
