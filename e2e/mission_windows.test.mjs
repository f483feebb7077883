// A plan's window ids are the user's: loaded from Mission History after a restart, a run with
// nothing tracked leaves them in the dock, a run with only the Editor tracked never sends the Mail
// phase's input to the Editor, and "Fix required windows" then maps the Mail steps to the Mail
// window, where the mapped plan types.

import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { after, before, describe, it } from "node:test";
import { startProviderFixture } from "../frontend/testing/providerFixture.mjs";
import {
  appBinary,
  clickButton,
  compileGoal,
  eventually,
  invokeCommand,
  logLines,
  makeScriptedModelHome,
  passSplash,
  picture,
  runEnded,
  startApp,
  trackWindow,
  PLANNING_PROMPT,
  RESEARCH_PROMPT,
} from "./harness.mjs";

const EDITOR = 65552;
const MAIL = 65584;
const ADDRESS = "bob@example.com";
const GOAL = "Note it and address the mail";
const skipAll = existsSync(appBinary) ? false : `no app binary at ${appBinary}`;

const plan = {
  id: "plan_windows",
  goal: GOAL,
  chatId: "chat_e2e",
  phases: [
    {
      id: "phase_editor",
      label: "Note it",
      targetApplication: { type: "window_title", value: "Editor" },
      failurePolicy: "abort",
      steps: [
        {
          id: "note",
          action: "type",
          params: { windowId: `native_${EDITOR}`, text: "noted;" },
        },
      ],
    },
    {
      id: "phase_mail",
      label: "Address the mail",
      targetApplication: { type: "window_title", value: "Mail" },
      failurePolicy: "abort",
      steps: [
        {
          id: "type_to",
          action: "type",
          params: { windowId: `native_${MAIL}`, target: "To", text: ADDRESS },
        },
      ],
    },
  ],
};

const DOCK = '[aria-label="Compiled Mission Plan"]';
const FIX = `[...document.querySelectorAll('${DOCK} button')].find((b) => b.textContent.trim() === 'Fix required windows')`;
const dockText = (app) =>
  app.execute(`return document.querySelector('${DOCK}').innerText`);
// What the desktop's focused element holds.
const focusedValue = async (app, hwnd) =>
  (await invokeCommand(app, "uia_post_state", { hwnd }))?.focused?.value ?? "";
// The Editor's text area, focused by a click on its middle first (focus is the desktop's one).
const editorText = async (app) => {
  await invokeCommand(app, "click_screen_native", {
    hwnd: EDITOR,
    screenX: 600,
    screenY: 420,
    button: "left",
  });
  return focusedValue(app, EDITOR);
};
const toField = (app) => focusedValue(app, MAIL);

// Run again and the status it ends with: the status element still reads the last run's end when
// the button is pressed, so wait for this run to have been seen running first.
const runAgainEnded = async (app, timeoutMs) => {
  await app.execute(`
    window.__runSeen = false;
    window.__runObserver?.disconnect();
    window.__runObserver = new MutationObserver(() => {
      const status = document.querySelector('[data-testid=run-status]')?.textContent;
      if (status && !['completed', 'failed'].includes(status)) window.__runSeen = true;
    });
    window.__runObserver.observe(document.body, { subtree: true, childList: true, characterData: true });`);
  assert.equal(
    await clickButton(app, '[aria-label="Run controls"]', "Run again"),
    true,
  );
  await app.waitFor("return window.__runSeen === true", timeoutMs);
  return runEnded(app, timeoutMs);
};

/** The suite's app on a data folder of its own with a scripted model; `start` starts it again with `env`. */
function scriptedAppSuite() {
  const suite = {
    app: null,
    fixture: null,
    dataHome: null,
    async start(env = {}) {
      suite.app = await startApp({ dataHome: suite.dataHome, env });
      await suite.app.setWindowRect({ width: 1400, height: 900 });
      await passSplash(suite.app);
      return suite.app;
    },
  };
  before(async () => {
    suite.fixture = await startProviderFixture({ cors: false });
    suite.dataHome = makeScriptedModelHome(suite.fixture);
    await suite.start();
  });
  after(async () => {
    await suite.app?.stop();
    await suite.fixture?.close();
  });
  return suite;
}

describe("a plan keeps its windows", { skip: skipAll }, () => {
  const suite = scriptedAppSuite();

  it("keeps the Mail steps on Mail through a run with nothing tracked and one with only the Editor", async () => {
    const { fixture } = suite;
    let { app } = suite;
    fixture.rules(
      { match: RESEARCH_PROMPT, reply: "Note it, then address the mail." },
      { match: PLANNING_PROMPT, reply: JSON.stringify(plan) },
    );
    await compileGoal(app, fixture, GOAL);
    // After a restart the plan comes back from Mission History.
    await app.stop();
    app = await suite.start();
    assert.equal(await clickButton(app, "[role=tablist]", "History"), true);
    await app.waitFor(
      `return [...document.querySelectorAll('[aria-label="Mission history"] li')].some((li) => li.textContent.includes('${GOAL}'))`,
      10000,
    );
    assert.equal(
      await clickButton(app, '[aria-label="Mission history"] li', "Load"),
      true,
    );
    await app.waitFor(`return !!document.querySelector('${DOCK}')`, 10000);
    assert.equal(
      await clickButton(app, '[aria-label="Run controls"]', "Start"),
      true,
    );
    assert.equal(await runEnded(app, 30000), "failed");
    const untracked = await dockText(app);
    assert.ok(
      untracked.includes(`native_${EDITOR}`) &&
        untracked.includes(`native_${MAIL}`),
      untracked,
    );
    await picture(app, "windows-nothing-tracked");

    await trackWindow(app, `native_${EDITOR}`);
    const ended = await runAgainEnded(app, 30000);
    const lines = await logLines(app, "windows-editor-only-log");
    assert.equal(ended, "failed", lines.join("\n"));
    assert.ok(
      lines.some((line) =>
        line.startsWith("Kept 1 step(s) on their own program's window"),
      ),
      lines.join("\n"),
    );
    assert.ok((await editorText(app)) === "noted;", await editorText(app));
    assert.ok((await dockText(app)).includes(`native_${MAIL}`));
    await picture(app, "windows-editor-only");

    await app.execute(`(${FIX}).click()`);
    const picker = '[role=dialog][aria-label="Fix required windows"]';
    await app.waitFor(
      `return !!document.querySelector('${picker} li[data-window=native_${MAIL}]')`,
      10000,
    );
    // Both windows are open, so the picker lists every requirement: choose the Mail one.
    const cards = await app.execute(
      `const cards = [...document.querySelectorAll('${picker} li[data-requirement]')];
       const mail = cards.find((card) => /Mail|native_${MAIL}/.test(card.querySelector('button').textContent));
       mail?.querySelector('button').click();
       return cards.map((card) => card.querySelector('button').textContent);`,
    );
    assert.ok(
      cards.some((text) => /Mail|native_/.test(text)),
      cards.join(" | "),
    );
    assert.equal(
      await clickButton(
        app,
        `${picker} li[data-window=native_${MAIL}]`,
        "Use for this",
      ),
      true,
    );
    await eventually(
      async () =>
        (await dockText(app)).includes("Mapped steps to Inbox - Mail."),
      10000,
      "the notice",
    );
    await app.execute(`(${FIX}).click()`);
    // The mapped plan loads as a new plan: its run starts from Start.
    assert.equal(
      await clickButton(app, '[aria-label="Run controls"]', "Start"),
      true,
    );
    assert.equal(
      await runEnded(app, 30000),
      "completed",
      (await logLines(app, "windows-mapped-log")).join("\n"),
    );
    assert.equal(await toField(app), ADDRESS);
    assert.equal(await editorText(app), "noted;noted;");
    await picture(app, "windows-mapped-run");
  });
});

// After a restart the windows come back under new handles. With only the Editor tracked, a Mail
// phase whose window id went stale fails with its reason: nothing of it reaches the Editor, the
// model is not asked to repair it, and the History entry keeps the plan as it was.
const SHIFT = 4096;
const REOPENED_EDITOR = EDITOR + SHIFT;
const SEND_GOAL = "Send the mail to Bob";
const sendPlan = {
  id: "plan_send",
  goal: SEND_GOAL,
  chatId: "chat_e2e",
  phases: [
    {
      id: "phase_send",
      label: "Send the mail",
      targetApplication: { type: "executable", value: "mail.exe" },
      failurePolicy: "abort",
      steps: [
        {
          id: "focus_mail",
          action: "focus",
          params: { windowId: `native_${MAIL}` },
        },
        {
          id: "type_to",
          action: "type",
          params: { windowId: `native_${MAIL}`, target: "To", text: ADDRESS },
        },
        {
          id: "send",
          action: "click",
          params: { windowId: `native_${MAIL}`, target: "Send" },
        },
      ],
    },
  ],
};
const HISTORY_KEY = "corvanthe_halyx_mission_plan_history_v1";
const storedHistory = async (app) =>
  JSON.parse(
    (await app.execute("return localStorage.getItem(arguments[0])", [
      HISTORY_KEY,
    ])) ?? "[]",
  );
const windowIdsOf = (entry) =>
  entry.plan.phases.map((phase) =>
    phase.steps.map((step) => step.params.windowId),
  );

describe("a restart with new window handles", { skip: skipAll }, () => {
  const suite = scriptedAppSuite();

  it("fails the Mail phase with its reason and types nothing into the Editor", async () => {
    const { fixture } = suite;
    let { app } = suite;
    fixture.rules(
      { match: RESEARCH_PROMPT, reply: "Address the mail and send it." },
      { match: PLANNING_PROMPT, reply: JSON.stringify(sendPlan) },
    );
    await compileGoal(app, fixture, SEND_GOAL);
    await app.stop();
    app = await suite.start({ HALYX_SIM_REOPEN_SHIFT: String(SHIFT) });
    const before = (await storedHistory(app)).find(
      (entry) => entry.goal === SEND_GOAL,
    );
    assert.ok(before, "the History entry");
    assert.equal(await clickButton(app, "[role=tablist]", "History"), true);
    await app.waitFor(
      `return [...document.querySelectorAll('[aria-label="Mission history"] li')].some((li) => li.textContent.includes('${SEND_GOAL}'))`,
      10000,
    );
    assert.equal(
      await clickButton(app, '[aria-label="Mission history"] li', "Load"),
      true,
    );
    await app.waitFor(`return !!document.querySelector('${DOCK}')`, 10000);
    await trackWindow(app, `native_${REOPENED_EDITOR}`);
    fixture.reset();
    assert.equal(
      await clickButton(app, '[aria-label="Run controls"]', "Start"),
      true,
    );
    assert.equal(await runEnded(app, 30000), "failed");
    const lines = await logLines(app, "windows-reopened-log");
    const log = lines.join("\n");
    assert.ok(log.includes(`No active session for window native_${MAIL}`), log);
    assert.ok(!log.includes("Mission self-repair"), log);
    assert.ok(
      lines.some((line) => line.startsWith("Automation target: none —")),
      log,
    );
    // The model was not asked for a repair.
    const repairs = fixture.requests.filter((r) =>
      String(r.body).includes("Failing step"),
    );
    assert.equal(repairs.length, 0, log);
    const editor = await (async () => {
      await invokeCommand(app, "click_screen_native", {
        hwnd: REOPENED_EDITOR,
        screenX: 600,
        screenY: 420,
        button: "left",
      });
      return focusedValue(app, REOPENED_EDITOR);
    })();
    assert.equal(editor, "", "the Editor holds nothing typed");
    const after = (await storedHistory(app)).find(
      (entry) => entry.goal === SEND_GOAL,
    );
    assert.deepEqual(windowIdsOf(after), windowIdsOf(before));
    assert.deepEqual(after.plan.phases, before.plan.phases);
    await picture(app, "windows-reopened");
  });
});
