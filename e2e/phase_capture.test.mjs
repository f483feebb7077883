// A two-phase mission through the real app: the first phase waits for the editor and captures its
// text, the second types that text into the mail body and presses Send. The mail window is tracked
// after the editor, so it is the most recently used session: the copy must still come from the
// editor. A phase whose window holds no text sends nothing. A run whose first step is a wait shows
// its countdown at once, and Continue now leaves its log line. The dock at 1400 × 900 with a long
// wait_for chip never scrolls sideways.

import assert from "node:assert/strict";
import { existsSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { startProviderFixture } from "../frontend/testing/providerFixture.mjs";
import {
  appBinary,
  clickButton,
  compileGoal,
  invokeCommand,
  logLines,
  outputDir,
  simEditorWindow,
  startScenarioApp,
  typeGoal,
  PLANNING_PROMPT,
  RESEARCH_PROMPT,
  elapsedNow,
} from "./harness.mjs";

// No trailing line break: the clipboard read drops one that a console adds.
const EDITOR_TEXT = "Dear team,\nthe figures are final.";
const EDITOR = 2001;
const NOTES = 2003;
const MAIL = 2002;
const MAIL_RECT = [780, 60, 900, 700];
const BODY_RECT = [330, 86, 560, 400];
const skipAll = existsSync(appBinary) ? false : `no app binary at ${appBinary}`;

const scenario = {
  windows: [
    simEditorWindow(
      EDITOR,
      "Untitled - Editor",
      EDITOR_TEXT,
      [40, 60, 700, 500],
    ),
    simEditorWindow(NOTES, "Notes - Editor", "", [40, 580, 700, 400]),
    {
      hwnd: MAIL,
      title: "Inbox - Mail",
      class: "MailWindow",
      process: "mail.exe",
      rect: MAIL_RECT,
      elements: [
        {
          type: "button",
          id: "sendButton",
          name: "Send",
          rect: [10, 6, 80, 28],
          clickable: [50, 20],
          on_click: [
            { do: "set_element", element: "status", name: "Message sent" },
          ],
        },
        {
          type: "edit",
          id: "bodyField",
          name: "Message",
          rect: BODY_RECT,
          clickable: [BODY_RECT[0] + 100, BODY_RECT[1] + 50],
          value: "",
          multiline: true,
        },
        { type: "text", id: "status", name: "Ready", rect: [0, 670, 900, 30] },
      ],
    },
  ],
};

const capturePhase = (label, steps) => ({
  id: "phase_copy",
  label,
  targetApplication: { type: "window_title", value: "Editor" },
  failurePolicy: "abort",
  steps,
  outputCapture: {
    method: "page_text",
    format: "text",
    storageKey: "editor_text",
  },
});

const waitForEditor = (editor, title) => ({
  id: "wait_editor",
  action: "wait_for",
  params: {
    postcondition: {
      kind: "window_title_contains",
      expected: title,
      stability: "high",
    },
    timeoutMs: 5000,
    windowId: `native_${editor}`,
  },
});

const mailPhase = {
  id: "phase_mail",
  label: "Mail the text",
  targetApplication: { type: "window_title", value: "Mail" },
  failurePolicy: "abort",
  steps: [
    {
      id: "type_body",
      action: "type",
      params: {
        windowId: `native_${MAIL}`,
        target: "Message field",
        text: "{{editor_text}}",
      },
    },
    {
      id: "press_send",
      action: "click",
      params: { windowId: `native_${MAIL}`, target: "Send" },
    },
  ],
};

const mailPlan = {
  id: "plan_1",
  goal: "Mail the editor's text",
  chatId: "chat_e2e",
  phases: [
    capturePhase("Copy from the editor", [
      waitForEditor(EDITOR, "Untitled - Editor"),
    ]),
    mailPhase,
  ],
};

const emptyNotesPlan = {
  id: "plan_1",
  goal: "Mail the notes",
  chatId: "chat_e2e",
  phases: [
    capturePhase("Copy from the notes", [
      {
        id: "focus_notes",
        action: "focus",
        params: { windowId: `native_${NOTES}` },
      },
      waitForEditor(NOTES, "Notes - Editor"),
    ]),
    mailPhase,
  ],
};

const waitFirstPlan = {
  id: "plan_1",
  goal: "Pause, then mail",
  chatId: "chat_e2e",
  phases: [
    {
      id: "phase_pause",
      label: "Pause first",
      targetApplication: { type: "any_matching", value: "" },
      failurePolicy: "abort",
      steps: [{ id: "first_wait", action: "wait", params: { duration: 3000 } }],
    },
  ],
};

async function compile(app, fixture, goal, plan) {
  fixture.reset();
  fixture.rules(
    { match: RESEARCH_PROMPT, reply: "Copy the text, then mail it." },
    { match: PLANNING_PROMPT, reply: JSON.stringify(plan) },
  );
  await compileGoal(app, fixture, goal);
}

async function runToEnd(app) {
  assert.equal(
    await clickButton(app, '[aria-label="Run controls"]', "Start"),
    true,
  );
  await app.waitFor(
    "return ['completed', 'failed'].includes(document.querySelector('[data-testid=run-status]')?.textContent)",
    30000,
  );
  return app.execute(
    "return document.querySelector('[data-testid=run-status]').textContent",
  );
}

/** The mail body as the mail window holds it: focus it with a click, then read the focused value. */
async function mailBody(app) {
  const [x, y] = [
    MAIL_RECT[0] + BODY_RECT[0] + 100,
    MAIL_RECT[1] + BODY_RECT[1] + 50,
  ];
  await invokeCommand(app, "click_screen_native", {
    hwnd: MAIL,
    screenX: x,
    screenY: y,
    button: "left",
  });
  const state = await invokeCommand(app, "uia_post_state", { hwnd: MAIL });
  return state?.focused?.value;
}

const sentStatus = async (app) =>
  (
    await invokeCommand(app, "probe_ui_element", {
      hwnd: MAIL,
      locator: { name: "Message sent" },
    })
  )?.found === true;

describe("a phase capture from its own window", { skip: skipAll }, () => {
  let app;
  let fixture;

  before(async () => {
    fixture = await startProviderFixture({ cors: false });
    // The editors first and the mail last: the mail window is the most recently used session.
    app = await startScenarioApp(fixture, scenario, [EDITOR, NOTES, MAIL]);
  });

  after(async () => {
    await app?.stop();
    await fixture?.close();
  });

  it("shows the plan at 1400 × 900 with a long wait_for chip cut inside the dock", async () => {
    await compile(app, fixture, "Mail the editor's text", mailPlan);
    const size = await app.execute(
      "return [window.innerWidth, window.innerHeight]",
    );
    const layouts = [];
    for (const layout of ["below", "sidebar"]) {
      if (layout === "sidebar")
        assert.equal(await clickButton(app, "", "Plan sidebar"), true);
      const shape = await app.execute(
        `const dock = document.querySelector('[aria-label="Compiled Mission Plan"]');
         const chip = dock.querySelector('[data-param=postcondition] button');
         chip.scrollIntoView({ block: "center" });
         const box = dock.getBoundingClientRect();
         return { dock: [dock.scrollWidth, dock.clientWidth], chipRight: chip.getBoundingClientRect().right,
                  dockRight: box.right, title: chip.title, cut: chip.scrollWidth > chip.clientWidth };`,
      );
      layouts.push({ layout, ...shape });
      await app.executeAsync(
        "const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 300)));",
      );
      await app.screenshot(`dock-1400x900-${layout}`);
      assert.ok(
        shape.dock[0] <= shape.dock[1],
        `the dock scrolls sideways: ${JSON.stringify(layouts)}`,
      );
      assert.ok(
        shape.chipRight <= shape.dockRight,
        `the chip runs past the dock: ${JSON.stringify(layouts)}`,
      );
      assert.match(
        shape.title,
        /^postcondition: \{"kind":"window_title_contains","expected":"Untitled - Editor"/,
      );
    }
    writeFileSync(
      path.join(outputDir, "dock-1400x900.json"),
      JSON.stringify({ size, layouts }, null, 2),
    );
    assert.equal(await clickButton(app, "", "Dock below"), true);
  });

  it("mails exactly the editor's text although the mail window was tracked last", async () => {
    const status = await runToEnd(app);
    const lines = await logLines(app, "phase-capture-log");
    assert.equal(status, "completed", lines.join("\n"));
    assert.ok(
      lines.includes(
        `Automation target: native_${EDITOR} (native OS window for click/type/keys/scroll).`,
      ),
      lines.join("\n"),
    );
    assert.equal(await mailBody(app), EDITOR_TEXT);
    assert.equal(await sentStatus(app), true);
  });

  it("sends nothing when the phase's window holds no text", async () => {
    await compile(app, fixture, "Mail the notes", emptyNotesPlan);
    const status = await runToEnd(app);
    const lines = await logLines(app, "phase-capture-empty-log");
    assert.equal(status, "failed", lines.join("\n"));
    const missing =
      'capture_missing: type_body needs {{editor_text}}, but phase "Copy from the notes" captured no data from its window';
    const at = lines.lastIndexOf(missing);
    assert.ok(at >= 0, lines.join("\n"));
    assert.ok(
      !lines
        .slice(at)
        .some(
          (line) =>
            line.startsWith("Executing: type") ||
            line.startsWith("Executing: click"),
        ),
      lines.join("\n"),
    );
    // The body still holds the first mail's text, nothing added.
    assert.equal(await mailBody(app), EDITOR_TEXT);
  });

  it("shows a first-step wait's countdown at once, and Continue now leaves its line", async () => {
    await compile(app, fixture, "Pause, then mail", waitFirstPlan);
    assert.equal(
      await clickButton(app, '[aria-label="Run controls"]', "Start"),
      true,
    );
    const started = elapsedNow();
    const countdown = await app.waitFor(
      "const bar = document.querySelector('[role=timer]'); return bar && bar.textContent.includes('first_wait') ? bar.textContent : null",
      3000,
    );
    const shownAfterMs = Math.round(elapsedNow() - started);
    writeFileSync(
      path.join(outputDir, "first-wait.json"),
      JSON.stringify({ shownAfterMs, countdown }),
    );
    // "At once" by the bar's own figure: most of the 3 s wait is still ahead when it first shows
    // (the delay as timed here is kept in first-wait.json; it grows with the machine's load).
    const remaining = /(\d\.\d)s \/ 3\.0s/.exec(countdown);
    assert.ok(remaining, countdown);
    assert.ok(
      Number(remaining[1]) >= 1.5,
      `the countdown first showed ${remaining[1]} s left, after ${shownAfterMs} ms`,
    );
    assert.equal(await clickButton(app, "[role=timer]", "Continue now"), true);
    await app.waitFor(
      "return document.querySelector('[data-testid=run-status]')?.textContent === 'completed'",
      5000,
    );
    const lines = await logLines(app, "first-wait-log");
    const early = lines.filter((line) =>
      /^Continue now — ended ".+" early \(first_wait\)\.$/.test(line),
    );
    assert.equal(early.length, 1, lines.join("\n"));
  });
});
