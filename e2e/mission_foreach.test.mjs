// A forEach phase through the real app on the simulated desktop. The first phase reads a list of
// three names from one editor; the loop types each name into a second editor and presses its Mark
// button in a third window. Skip phase pressed at the loop's approval gate lets nothing of it reach
// the windows. A loop paused on its second item (no "Mark beta" button) and approved goes on with
// the third item: the first item's text is typed once.

import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { after, before, describe, it } from "node:test";
import { startProviderFixture } from "../frontend/testing/providerFixture.mjs";
import {
  appBinary,
  clickButton,
  compileGoal,
  invokeCommand,
  logLines,
  picture,
  runEnded,
  simEditorWindow,
  startScenarioApp,
  PLANNING_PROMPT,
  RESEARCH_PROMPT,
} from "./harness.mjs";

const LIST = 2001;
// A list of its own for the gated run: a second capture of the same text would be a stale clipboard.
const GATED_LIST = 2004;
const EDITOR = 2002;
const MARKS = 2003;
const EDITOR_RECT = [40, 400, 600, 300];
const skipAll = existsSync(appBinary) ? false : `no app binary at ${appBinary}`;

const markButton = (name, y) => ({
  type: "button",
  id: `mark_${name}`,
  name: `Mark ${name}`,
  rect: [10, y, 160, 28],
  clickable: [80, y + 14],
  on_click: [{ do: "set_element", element: "status", name: `Marked ${name}` }],
});

const scenario = {
  windows: [
    simEditorWindow(
      LIST,
      "List - Editor",
      "alpha\nbeta\ngamma",
      [40, 60, 600, 300],
    ),
    simEditorWindow(EDITOR, "Untitled - Editor", "", EDITOR_RECT),
    simEditorWindow(
      GATED_LIST,
      "Chores - Editor",
      "sweep\ndust",
      [40, 720, 600, 200],
    ),
    {
      hwnd: MARKS,
      title: "Marks",
      class: "MarksWindow",
      process: "marks.exe",
      rect: [700, 60, 400, 300],
      // No button for beta: the loop's click fails on its second item.
      elements: [
        markButton("alpha", 10),
        markButton("gamma", 50),
        {
          type: "text",
          id: "status",
          name: "Nothing marked",
          rect: [0, 260, 400, 30],
        },
      ],
    },
  ],
};

const loopPlan = (
  gated,
  [list, title] = gated
    ? [GATED_LIST, "Chores - Editor"]
    : [LIST, "List - Editor"],
) => ({
  id: "plan_1",
  goal: "Mark every name",
  chatId: "chat_e2e",
  phases: [
    {
      id: "phase_list",
      label: "Read the names",
      targetApplication: { type: "window_title", value: "List" },
      failurePolicy: "abort",
      steps: [
        {
          id: "wait_list",
          action: "wait_for",
          params: {
            postcondition: {
              kind: "window_title_contains",
              expected: title,
              stability: "high",
            },
            timeoutMs: 5000,
            windowId: `native_${list}`,
          },
        },
      ],
      outputCapture: {
        method: "page_text",
        format: "text",
        storageKey: "names",
      },
    },
    {
      id: "phase_each",
      label: "Mark each name",
      targetApplication: { type: "window_title", value: "Marks" },
      failurePolicy: "ask_user",
      ...(gated ? { requiresApproval: true } : {}),
      forEach: { itemsFrom: "names", as: "name", mode: "lines" },
      steps: [
        {
          id: "type_name",
          action: "type",
          params: {
            windowId: `native_${EDITOR}`,
            target: "Text editor",
            text: "{{name}};",
          },
        },
        {
          id: "mark_name",
          action: "click",
          params: { windowId: `native_${MARKS}`, target: "Mark {{name}}" },
        },
      ],
    },
  ],
});

async function compile(app, fixture, plan) {
  fixture.reset();
  fixture.rules(
    { match: RESEARCH_PROMPT, reply: "Read the names, then mark each." },
    { match: PLANNING_PROMPT, reply: JSON.stringify(plan) },
  );
  await compileGoal(app, fixture, plan.goal);
}

const status = (app) =>
  app.execute(
    "return document.querySelector('[data-testid=run-status]')?.textContent",
  );

const untilStatus = (app, wanted, timeoutMs = 30000) =>
  app.waitFor(
    `return document.querySelector('[data-testid=run-status]')?.textContent === '${wanted}'`,
    timeoutMs,
  );

/** What the simulated windows hold: the second editor's text (focused by a click to read it) and the Marks status. */
async function desktopState(app) {
  const [x, y, width, height] = EDITOR_RECT;
  await invokeCommand(app, "click_screen_native", {
    hwnd: EDITOR,
    screenX: x + width / 2,
    screenY: y + height / 2,
    button: "left",
  });
  const editor = await invokeCommand(app, "uia_post_state", { hwnd: EDITOR });
  const marked = [];
  for (const name of ["alpha", "beta", "gamma"]) {
    const probe = await invokeCommand(app, "probe_ui_element", {
      hwnd: MARKS,
      locator: { name: `Marked ${name}` },
    });
    if (probe?.found === true) marked.push(name);
  }
  // An empty field reads as no value.
  return { typed: editor?.focused?.value ?? "", marked };
}

describe("a forEach phase on the simulated desktop", { skip: skipAll }, () => {
  let app;
  let fixture;

  before(async () => {
    fixture = await startProviderFixture({ cors: false });
    app = await startScenarioApp(fixture, scenario, [
      LIST,
      GATED_LIST,
      EDITOR,
      MARKS,
    ]);
  });

  after(async () => {
    await app?.stop();
    await fixture?.close();
  });

  it("Skip phase at the loop's gate: nothing of the loop reaches the windows", async () => {
    await compile(app, fixture, loopPlan(true));
    assert.equal(
      await clickButton(app, '[aria-label="Run controls"]', "Start"),
      true,
    );
    await untilStatus(app, "approval_needed");
    await picture(app, "foreach-gate");
    assert.equal(
      await clickButton(app, '[aria-label="Run controls"]', "Skip phase"),
      true,
    );
    const ended = await runEnded(app, 30000);
    const lines = await logLines(app, "foreach-gate-skip-log");
    await picture(app, "foreach-gate-skipped");
    assert.equal(ended, "completed", lines.join("\n"));
    assert.ok(
      lines.includes(
        'Phase "Mark each name" requires approval before it runs.',
      ),
      lines.join("\n"),
    );
    assert.ok(
      lines.includes("Phase skipped by user: Mark each name"),
      lines.join("\n"),
    );
    assert.ok(
      !lines.some((line) => line.startsWith('forEach "Mark each name" [')),
      lines.join("\n"),
    );
    assert.deepEqual(await desktopState(app), { typed: "", marked: [] });
  });

  it("a loop paused on its second item and approved goes on with the third: the first item typed once", async () => {
    assert.equal(
      await clickButton(app, '[aria-label="Run controls"]', "Reset"),
      true,
    );
    await compile(app, fixture, loopPlan(false));
    assert.equal(
      await clickButton(app, '[aria-label="Run controls"]', "Start"),
      true,
    );
    await untilStatus(app, "approval_needed", 60000);
    const paused = await desktopState(app);
    await picture(app, "foreach-paused-item-2");
    assert.deepEqual(
      paused,
      { typed: "alpha;beta;", marked: ["alpha"] },
      `at the pause: ${await status(app)}`,
    );
    assert.equal(await clickButton(app, "", "Skip step & continue"), true);
    const ended = await runEnded(app, 60000);
    const lines = await logLines(app, "foreach-approve-log");
    await picture(app, "foreach-approved-done");
    assert.equal(ended, "completed", lines.join("\n"));
    const state = await desktopState(app);
    assert.equal(state.typed, "alpha;beta;gamma;", lines.join("\n"));
    assert.equal(state.typed.split("alpha;").length - 1, 1);
    assert.deepEqual(
      lines.filter((line) => line.startsWith('forEach "Mark each name" [')),
      [
        'forEach "Mark each name" [1/3] name="alpha"',
        'forEach "Mark each name" [2/3] name="beta"',
        'forEach "Mark each name" [3/3] name="gamma"',
      ],
    );
  });

  it("Run again over the unchanged list types the list's items, never the capture's label", async () => {
    assert.equal(
      await clickButton(app, '[aria-label="Run controls"]', "Run again"),
      true,
    );
    await untilStatus(app, "approval_needed", 60000);
    assert.equal(await clickButton(app, "", "Skip step & continue"), true);
    const ended = await runEnded(app, 60000);
    const lines = await logLines(app, "foreach-run-again-log");
    await picture(app, "foreach-run-again-done");
    assert.equal(ended, "completed", lines.join("\n"));
    const state = await desktopState(app);
    assert.equal(
      state.typed,
      "alpha;beta;gamma;alpha;beta;gamma;",
      lines.join("\n"),
    );
    assert.ok(!/clipboard_fallback|INFERRED|uia_context/.test(state.typed));
  });
});
