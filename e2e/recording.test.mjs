// Recording from the plan editor through the real app: the editor window is tracked, a compiled
// plan types "hello" into it, "Record a new phase after" shows the recording banner, and the run's
// own typing is recorded. After the run "Stop & add" puts it into the plan as a phase
// "Recorded <hh:mm>", and the recording's thumbnails are gone from the data folder.

import assert from "node:assert/strict";
import { existsSync, readdirSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import {
  APP_DIR,
  appBinary,
  clickButton,
  EDITOR_WINDOW as EDITOR,
  eventually,
  picture,
  runEnded,
  startScriptedApp,
  trackWindow,
  typeGoal,
  PLANNING_PROMPT,
  RESEARCH_PROMPT,
} from "./harness.mjs";

const CHAT = "POST /v1/chat/completions";
const GOAL = "Type hello into the editor";
const skipAll = existsSync(appBinary) ? false : `no app binary at ${appBinary}`;

const helloPlan = {
  id: "plan_1",
  goal: GOAL,
  chatId: "chat_e2e",
  phases: [
    {
      id: "phase_type",
      label: "Type the greeting",
      targetApplication: { type: "window_title", value: "Editor" },
      failurePolicy: "abort",
      steps: [
        {
          id: "type_hello",
          action: "type",
          params: { windowId: EDITOR, target: "Text editor", text: "hello" },
        },
      ],
    },
  ],
};

async function compile(app, fixture) {
  const planningCalls = () =>
    fixture
      .requestsTo(CHAT)
      .filter((r) => PLANNING_PROMPT.test(JSON.stringify(r.json ?? {}))).length;
  await typeGoal(app, GOAL);
  await app.waitFor(
    "return [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Compile Mission' && !b.disabled)",
    5000,
  );
  assert.equal(await clickButton(app, "", "Compile Mission"), true);
  await eventually(() => planningCalls() > 0, 30000, "the planning call");
  await app.waitFor(
    "return !document.querySelector('[data-compiling=true]') && [...document.querySelectorAll('[aria-label=\"Run controls\"] button')].some((b) => b.textContent.trim() === 'Start')",
    30000,
  );
}

/** The recordings' thumbnail folders in the data home. */
function mediaFolders(dataHome) {
  const dir = path.join(dataHome, APP_DIR, "macro-media");
  return existsSync(dir) ? readdirSync(dir) : [];
}

describe("recording from the plan editor", { skip: skipAll }, () => {
  let app;
  let fixture;
  let dataHome;

  before(async () => {
    ({ app, fixture, dataHome } = await startScriptedApp());
  });

  after(async () => {
    await app?.stop();
    await fixture?.close();
  });

  it("records the run's typing and adds it as a new phase", async () => {
    fixture.rules(
      {
        match: RESEARCH_PROMPT,
        reply: "Type the greeting into the tracked editor.",
      },
      { match: PLANNING_PROMPT, reply: JSON.stringify(helloPlan) },
    );
    await trackWindow(app, EDITOR);
    assert.match(
      await app.execute(
        `return document.querySelector('li[data-window-id=${EDITOR}]').textContent`,
      ),
      /Untitled - Editor/,
    );

    await compile(app, fixture);
    await app.execute(
      `const phase = document.querySelector('[aria-label="Phase 1"]');
       phase.querySelector('button[aria-label="Phase menu"]').click();`,
    );
    await app.waitFor(
      "return !!document.querySelector('[role=menu][aria-label=\"Phase menu\"]')",
      5000,
    );
    assert.equal(
      await clickButton(app, "[role=menu]", "Record a new phase after"),
      true,
    );
    const banner = await app.waitFor(
      "return document.querySelector('[role=region][aria-label=Recording]')?.innerText",
      5000,
    );
    assert.match(banner, /Recording/);
    assert.match(banner, /0 step\(s\)/);
    assert.match(banner, /Stop & add 0/);
    await picture(app, "recording-banner");

    assert.equal(
      await clickButton(app, '[aria-label="Run controls"]', "Start"),
      true,
    );
    assert.equal(await runEnded(app, 30000), "completed");

    const label = await app.waitFor(
      `return [...document.querySelectorAll('[aria-label=Recording] button')]
         .map((b) => b.textContent.trim()).find((t) => /^Stop & add [1-9]/.test(t))`,
      10000,
    );
    const count = Number(label.replace("Stop & add ", ""));
    // The run's thumbnails were written while recording.
    await eventually(
      () => mediaFolders(dataHome).length > 0,
      10000,
      "a thumbnail folder",
    );
    await picture(app, "recording-banner-after-run");

    assert.equal(await clickButton(app, "[aria-label=Recording]", label), true);
    await app.waitFor(
      "return !document.querySelector('[role=region][aria-label=Recording]')",
      5000,
    );
    const phase = await app.waitFor(
      `const section = document.querySelector('[aria-label="Phase 2"]');
       return section && {
         label: section.querySelector('button[aria-label="Rename phase"]').textContent,
         text: section.innerText,
         ids: [...section.querySelectorAll('[data-step-id]')].map((row) => row.dataset.stepId),
       };`,
      5000,
    );
    assert.match(phase.label, /^Recorded \d{2}:\d{2}$/);
    assert.equal(phase.ids.length, count);
    for (const id of phase.ids) assert.match(id, /^rec_[0-9a-z]+_[0-9a-z]{4}$/);
    assert.match(phase.text, /type/);
    assert.match(phase.text, /hello/);
    const notices = await app.execute(
      "return [...document.querySelectorAll('[role=status]')].map((n) => n.textContent)",
    );
    assert.ok(
      notices.includes(
        `${count} recorded step(s) added — review them, then run.`,
      ),
      notices.join("\n"),
    );
    // The recording went into the plan, not into the library: its thumbnails are removed.
    await eventually(
      () => mediaFolders(dataHome).length === 0,
      10000,
      "the thumbnails removed",
    );
    // A tall dock with the new phase in the middle of it, for the picture.
    assert.equal(await clickButton(app, "", "Grows on hover"), true);
    await app.execute(
      "document.querySelector('[aria-label=\"Phase 2\"]').scrollIntoView({ block: 'center' })",
    );
    await picture(app, "recording-phase");
  });
});
