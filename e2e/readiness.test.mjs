// A compiled plan that names a window of another day ("native_9999") in the real app: the dock
// offers "Fix required windows", highlighted since an input step has no tracked window; mapping the
// requirement to the mail window tracks it, rewrites the steps and loads the plan, and the run
// then types into the mail window.

import assert from "node:assert/strict";
import { existsSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { startProviderFixture } from "../frontend/testing/providerFixture.mjs";
import {
  appBinary,
  clickButton,
  compileGoal,
  eventually,
  invokeCommand,
  makeScriptedModelHome,
  outputDir,
  passSplash,
  picture,
  startApp,
  PLANNING_PROMPT,
  RESEARCH_PROMPT,
} from "./harness.mjs";

const MAIL = 65584;
const ADDRESS = "bob@example.com";
const GOAL = "Address the draft to Bob";
const skipAll = existsSync(appBinary) ? false : `no app binary at ${appBinary}`;

const stalePlan = {
  id: "plan_1",
  goal: GOAL,
  chatId: "chat_e2e",
  phases: [
    {
      id: "phase_mail",
      label: "Address the mail",
      targetApplication: { type: "window_title", value: "Mail" },
      failurePolicy: "abort",
      steps: [
        {
          id: "type_to",
          action: "type",
          params: { windowId: "native_9999", target: "To", text: ADDRESS },
        },
      ],
    },
  ],
};

const FIX = `[...document.querySelectorAll('[aria-label="Compiled Mission Plan"] button')].find((b) => b.textContent.trim() === 'Fix required windows')`;
const PICKER = `document.querySelector('[role=dialog][aria-label="Fix required windows"]')`;
const notices = (app) =>
  app.execute(
    `return [...document.querySelectorAll('[aria-label="Compiled Mission Plan"] [role=status]')].map((n) => n.textContent)`,
  );

describe("fixing a plan's required windows", { skip: skipAll }, () => {
  let app;
  let fixture;

  before(async () => {
    fixture = await startProviderFixture({ cors: false });
    app = await startApp({ dataHome: makeScriptedModelHome(fixture) });
    await app.setWindowRect({ width: 1400, height: 900 });
    await passSplash(app);
  });

  after(async () => {
    await app?.stop();
    await fixture?.close();
  });

  it("maps the stale window to the mail window and the run types there", async () => {
    fixture.rules(
      {
        match: RESEARCH_PROMPT,
        reply: "Type the address into the mail window.",
      },
      { match: PLANNING_PROMPT, reply: JSON.stringify(stalePlan) },
    );
    await compileGoal(app, fixture, GOAL);
    await app.waitFor(`return !!(${FIX})`, 30000);
    const button = await app.execute(
      `const b = ${FIX}; return { title: b.title, highlighted: b.dataset.highlighted };`,
    );
    assert.deepEqual(button, {
      title:
        "Input steps reference windows that are not tracked yet — map them to open native windows.",
      highlighted: "true",
    });

    await app.execute(`(${FIX}).click()`);
    const mailRow = `(${PICKER}).querySelector('li[data-window=native_${MAIL}]')`;
    await app.waitFor(`return !!(${PICKER}) && !!(${mailRow})`, 10000);
    const rows = await app.execute(
      `return [...(${PICKER}).querySelectorAll('li[data-window]')].map((row) => row.innerText)`,
    );
    assert.ok(
      rows.some((row) => row.includes("Inbox - Mail (mail.exe)")),
      rows.join("\n"),
    );
    await picture(app, "readiness-window-picker");

    assert.equal(
      await clickButton(
        app,
        `[role=dialog][aria-label="Fix required windows"] li[data-window=native_${MAIL}]`,
        "Use for this",
      ),
      true,
    );
    await eventually(
      async () =>
        (await notices(app)).includes("Mapped steps to Inbox - Mail."),
      10000,
      "the mapped notice",
    );
    // The mail window is tracked now, so the fix is no longer highlighted.
    await app.waitFor(`return (${FIX}).dataset.highlighted === 'false'`, 5000);
    const dock = await app.execute(
      "return document.querySelector('[aria-label=\"Compiled Mission Plan\"]').innerText",
    );
    assert.ok(dock.includes(`native_${MAIL}`), dock);
    assert.ok(!dock.includes("native_9999"), dock);
    await app.execute(`(${FIX}).click()`);
    await picture(app, "readiness-dock-mapped");

    assert.equal(
      await clickButton(app, '[aria-label="Run controls"]', "Start"),
      true,
    );
    await app.waitFor(
      "return ['completed', 'failed'].includes(document.querySelector('[data-testid=run-status]')?.textContent)",
      30000,
    );
    assert.equal(
      await app.execute(
        "return document.querySelector('[data-testid=run-status]').textContent",
      ),
      "completed",
    );
    const state = await invokeCommand(app, "uia_post_state", { hwnd: MAIL });
    writeFileSync(
      path.join(outputDir, "readiness-mail-state.json"),
      JSON.stringify(state, null, 2),
    );
    assert.equal(
      state?.focused?.identity?.automationId,
      "toField",
      JSON.stringify(state?.focused),
    );
    assert.equal(state?.focused?.value, ADDRESS);
    await picture(app, "readiness-run-completed");
  });
});
