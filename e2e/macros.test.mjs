// The Macros tab through the real app: the tracked editor as an anchor card, a recording around a
// mission that focuses the editor and types into it, the saved recording in the library, in
// "macros.json" and as thumbnails, a replay that types into the editor again, the library exported
// into the downloads folder, and a delete that takes the thumbnails with it.

import assert from "node:assert/strict";
import { existsSync, readFileSync, readdirSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import {
  APP_DIR,
  appBinary,
  clickButton,
  compileGoal,
  EDITOR_WINDOW as EDITOR,
  eventually,
  invokeCommand,
  picture,
  startScriptedApp,
  trackWindow,
  typeInto,
  PLANNING_PROMPT,
  RESEARCH_PROMPT,
} from "./harness.mjs";

const GOAL = "Type hello into the editor";
const skipAll = existsSync(appBinary) ? false : `no app binary at ${appBinary}`;

const helloPlan = {
  id: "plan_hello",
  goal: GOAL,
  chatId: "chat_e2e",
  phases: [
    {
      id: "phase_type",
      label: "Type hello",
      targetApplication: { type: "window_title", value: "Untitled - Editor" },
      failurePolicy: "abort",
      steps: [
        { id: "focus_editor", action: "focus", params: { windowId: EDITOR } },
        {
          id: "type_hello",
          action: "type",
          params: { windowId: EDITOR, text: "hello" },
        },
      ],
    },
  ],
};

const toast = (app) =>
  app.execute(
    "return document.querySelector('[role=status]')?.textContent ?? ''",
  );

describe("the Macros tab", { skip: skipAll }, () => {
  let app;
  let fixture;
  let dataHome;
  let home;

  before(async () => {
    ({ app, fixture, dataHome, home } = await startScriptedApp({
      withHome: true,
    }));
  });

  after(async () => {
    await app?.stop();
    await fixture?.close();
  });

  it("records a mission's steps in the tracked editor, keeps, exports and deletes the recording", async () => {
    fixture.rules(
      {
        match: RESEARCH_PROMPT,
        reply: "Focus the editor and type hello.",
        times: 1,
      },
      { match: PLANNING_PROMPT, reply: JSON.stringify(helloPlan), times: 1 },
    );
    await trackWindow(app, EDITOR);

    await app.execute("document.querySelector('[data-tab=macros]').click()");
    await app.waitFor(
      `return !!document.querySelector('[aria-label="Scoped anchors"] [data-window=${EDITOR}]')`,
      5000,
    );
    const anchor = await app.execute(
      `return document.querySelector('[aria-label="Scoped anchors"] [data-window=${EDITOR}]').innerText`,
    );
    assert.match(anchor, /Untitled - Editor/);
    assert.match(anchor, /DWM (high|medium|low)/);
    await picture(app, "macros-anchor-card");

    assert.equal(await clickButton(app, "", "Start recording"), true);
    await app.waitFor(
      "return !!document.querySelector('[aria-label=Recording]')",
      5000,
    );
    await picture(app, "macros-recording");

    // The mission runs from the Define tab; the recorder keeps recording meanwhile.
    await app.execute("document.querySelector('[data-tab=define]').click()");
    await compileGoal(app, fixture, GOAL);
    assert.equal(
      await clickButton(app, '[aria-label="Run controls"]', "Start"),
      true,
    );
    await app.waitFor(
      "return ['completed', 'failed'].includes(document.querySelector('[data-testid=run-status]')?.textContent)",
      30000,
    );

    await app.execute("document.querySelector('[data-tab=macros]').click()");
    await app.waitFor(
      "return /Recording live · 2 steps/.test(document.querySelector('[aria-label=Recording]')?.innerText ?? '')",
      5000,
    );
    await picture(app, "macros-live-count");
    await typeInto(app, "input[aria-label='Recording name']", "Hello editor");
    assert.equal(
      await clickButton(app, "[aria-label=Recording]", "Stop & save"),
      true,
    );
    await app.waitFor(
      "return document.querySelector('[role=status]')?.textContent === 'Saved “Hello editor” (2 steps).'",
      5000,
    );
    await picture(app, "macros-library");

    const storeFile = path.join(dataHome, APP_DIR, "macros.json");
    await eventually(
      () =>
        existsSync(storeFile) &&
        /Hello editor/.test(readFileSync(storeFile, "utf8")),
      10000,
      "macros.json with the recording",
    );
    const stored = JSON.parse(readFileSync(storeFile, "utf8")).recordings;
    assert.equal(stored.length, 1);
    assert.deepEqual(
      stored[0].steps.map((step) => [step.seq, step.action]),
      [
        [1, "focus"],
        [2, "type"],
      ],
    );

    const mediaDir = path.join(
      dataHome,
      APP_DIR,
      "macro-media",
      stored[0].recordingId,
    );
    await eventually(
      () =>
        existsSync(mediaDir) &&
        readdirSync(mediaDir).some((name) => name.endsWith(".jpg")),
      10000,
      "a step thumbnail under macro-media/",
    );

    assert.equal(await clickButton(app, "", "Export"), true);
    // The status line changes once the save has answered, so the file is whole by then.
    await app.waitFor(
      "return document.querySelector('[role=status]')?.textContent === 'Exported macro library JSON.'",
      15000,
    );
    const downloads = path.join(home, "Downloads");
    const exported = readdirSync(downloads).find((name) =>
      /^corvanthe-macros-\d+\.json$/.test(name),
    );
    assert.ok(exported, readdirSync(downloads).join(", "));
    const exportedJson = JSON.parse(
      readFileSync(path.join(downloads, exported), "utf8"),
    );
    assert.equal(exportedJson.schema, "corvanthe-macro-export-v3");
    assert.equal(exportedJson.recordings[0].displayName, "Hello editor");

    // Replay: the recorded window maps to the live editor, the preview marks both steps, and the
    // run types "hello" a second time.
    assert.equal(await clickButton(app, "[data-recording]", "Replay"), true);
    const panel = '[aria-label="Replay panel"]';
    await app.waitFor(`return !!document.querySelector('${panel}')`, 5000);
    assert.equal(
      await app.execute(
        `return document.querySelector('${panel} h4').textContent`,
      ),
      "Map anchors — Hello editor",
    );
    assert.equal(
      await app.execute(
        `return document.querySelector('${panel} [aria-label="Window for ${EDITOR}"]')?.value ?? ''`,
      ),
      EDITOR,
    );
    assert.equal(await clickButton(app, panel, "Preview"), true);
    await app.waitFor(
      "return document.querySelectorAll('[aria-label=Preview] li').length === 2",
      10000,
    );
    const preview = await app.execute(
      "return [...document.querySelectorAll('[aria-label=Preview] li')].map((li) => li.textContent)",
    );
    assert.ok(
      preview.every((line) => line.startsWith("✓")),
      preview.join("\n"),
    );
    await picture(app, "macros-replay-panel");
    assert.equal(await clickButton(app, panel, "Confirm replay"), true);
    await app.waitFor(
      "return document.querySelector('[role=status]')?.textContent === 'Replay finished: 2 step(s) OK.'",
      30000,
    );
    await app.waitFor(
      "return !!document.querySelector('[aria-label=\"Replay report\"]')",
      5000,
    );
    const editor = await invokeCommand(app, "uia_post_state", { hwnd: 65552 });
    assert.equal(editor?.focused?.value, "hellohello");
    await picture(app, "macros-replay-report");
    await eventually(
      () =>
        JSON.parse(readFileSync(storeFile, "utf8")).recordings[0]?.anchorStats
          ?.recentReplays?.length === 1,
      10000,
      "the replay counted in the recording's statistics",
    );

    assert.equal(await clickButton(app, "[data-recording]", "Delete"), true);
    assert.equal(await toast(app), "Recording removed.");
    await eventually(
      () => JSON.parse(readFileSync(storeFile, "utf8")).recordings.length === 0,
      10000,
      "the recording gone from macros.json",
    );
    await eventually(
      () => !existsSync(mediaDir),
      10000,
      "the recording's thumbnails gone",
    );
    await picture(app, "macros-deleted");
  });
});
