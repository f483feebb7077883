// A recorded macro in the real app at the window's own size (1400 × 900): the larger modal fills
// the window less its margin, the timeline's short fields fit their placeholders, a replay's
// report lists each step once and its exported run report holds the skills of the library.

import assert from "node:assert/strict";
import {
  existsSync,
  mkdirSync,
  readFileSync,
  readdirSync,
  writeFileSync,
} from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { startProviderFixture } from "../frontend/testing/providerFixture.mjs";
import {
  APP_DIR,
  appBinary,
  clickButton,
  EDITOR_WINDOW as EDITOR,
  makeScriptedModelHome,
  passSplash,
  picture,
  seededSkill,
  startApp,
  trackWindow,
} from "./harness.mjs";

const skipAll = existsSync(appBinary) ? false : `no app binary at ${appBinary}`;

const recording = {
  schemaVersion: 6,
  recordingId: "rec_e2e_report",
  displayName: "Hello editor",
  createdAt: 1700000000000,
  defaultDelayMs: 100,
  windows: [
    {
      recordedId: EDITOR,
      titleSnapshot: "Untitled - Editor",
      processSnapshot: "editor.exe",
      role: "tracked",
    },
  ],
  steps: [
    {
      seq: 1,
      tOffsetMs: 0,
      action: "focus",
      recordedWindowId: EDITOR,
      params: {},
      stepOrigin: "os",
    },
    {
      seq: 2,
      tOffsetMs: 200,
      action: "type",
      recordedWindowId: EDITOR,
      params: { text: "hello" },
      stepOrigin: "os",
    },
  ],
  source: "desktop",
};

const skillPlan = {
  id: "plan_weekly_note",
  goal: "Send the weekly note to bob",
  chatId: "chat_e2e",
  phases: [
    {
      id: "ph1",
      label: "Send the note",
      targetApplication: { type: "window_title", value: "Inbox - Mail" },
      failurePolicy: "abort",
      steps: [
        { id: "s1", action: "focus", params: { windowId: "native_65584" } },
      ],
    },
  ],
};
const skill = seededSkill({
  id: "skill_e2e_weekly",
  name: "Mail the weekly note",
  plan: skillPlan,
});

const status = (app) =>
  app.execute(
    "return document.querySelector('[role=status]')?.textContent ?? ''",
  );

describe("a macro's timeline and replay report", { skip: skipAll }, () => {
  let app;
  let fixture;
  let home;

  before(async () => {
    fixture = await startProviderFixture({ cors: false });
    const dataHome = makeScriptedModelHome(fixture);
    home = path.join(dataHome, "home");
    mkdirSync(home, { recursive: true });
    writeFileSync(
      path.join(dataHome, APP_DIR, "skills.json"),
      JSON.stringify({ skills: [skill] }),
    );
    writeFileSync(
      path.join(dataHome, APP_DIR, "macros.json"),
      JSON.stringify({ recordings: [recording] }),
    );
    app = await startApp({ dataHome, env: { HOME: home } });
    await passSplash(app);
  });

  after(async () => {
    await app?.stop();
    await fixture?.close();
  });

  it("opens the larger modal over the window less 16 pixels, and the timeline's fields fit", async () => {
    const viewport = await app.execute(
      "return [window.innerWidth, window.innerHeight]",
    );
    await app.execute("document.querySelector('[data-tab=macros]').click()");
    await app.waitFor(
      "return !!document.querySelector('[data-recording]')",
      10000,
    );
    await app.execute(
      "document.querySelector('button[aria-label=\"Open larger\"]').click()",
    );
    const box = await app.execute(
      `const dialog = document.querySelector('[role=dialog][aria-label="Macro library"]');
       const r = dialog.firstElementChild.getBoundingClientRect();
       return [r.left, r.top, window.innerWidth - r.right, window.innerHeight - r.bottom];`,
    );
    assert.deepEqual(
      box,
      [16, 16, 16, 16],
      `the modal's margins in a ${viewport.join(" × ")} window`,
    );
    await picture(app, "macro-modal-larger");
    await app.execute(
      "document.querySelector('[role=dialog][aria-label=\"Macro library\"] button[aria-label=Close]').click()",
    );

    assert.equal(await clickButton(app, "[data-recording]", "Timeline"), true);
    await app.waitFor(
      "return !!document.querySelector('[role=dialog][aria-label^=\"Timeline\"]')",
      5000,
    );
    // Each placeholder, measured in the field's own font, fits inside the field's text box.
    const fields = await app.execute(
      `const canvas = document.createElement('canvas').getContext('2d');
       return [...document.querySelectorAll('[role=dialog][aria-label^="Timeline"] input[placeholder]')].map((input) => {
         const style = getComputedStyle(input);
         canvas.font = style.font;
         const inner = input.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
         return { placeholder: input.placeholder, fits: canvas.measureText(input.placeholder).width <= inner,
                  text: Math.ceil(canvas.measureText(input.placeholder).width), box: Math.floor(inner) };
       });`,
    );
    assert.ok(
      fields.some((field) => field.placeholder === "control type"),
      JSON.stringify(fields),
    );
    assert.ok(
      fields.some((field) => field.placeholder === "new or existing id"),
      JSON.stringify(fields),
    );
    assert.deepEqual(
      fields.filter((field) => !field.fits),
      [],
      `clipped placeholders in a ${viewport.join(" × ")} window`,
    );
    await picture(app, "macro-timeline-1400x900");
    assert.equal(
      await clickButton(app, '[role=dialog][aria-label^="Timeline"]', "Close"),
      true,
    );
  });

  it("replays, lists each step once and exports the run report with the library's skills", async () => {
    await trackWindow(app, EDITOR);
    await app.execute("document.querySelector('[data-tab=macros]').click()");
    assert.equal(await clickButton(app, "[data-recording]", "Replay"), true);
    const panel = '[aria-label="Replay panel"]';
    await app.waitFor(`return !!document.querySelector('${panel}')`, 5000);
    assert.equal(await clickButton(app, panel, "Confirm replay"), true);
    await app.waitFor(
      "return !!document.querySelector('[aria-label=\"Replay report\"]')",
      30000,
    );
    assert.equal(await status(app), "Replay finished: 2 step(s) OK.");
    const rows = await app.execute(
      "return [...document.querySelectorAll('[aria-label=\"Replay report\"] li')].map((li) => li.innerText.replace(/\\s+/g, ' ').trim())",
    );
    assert.equal(rows.length, 2, rows.join("\n"));
    await picture(app, "macro-replay-report");

    assert.equal(
      await clickButton(
        app,
        '[aria-label="Replay report"]',
        "Export run report",
      ),
      true,
    );
    // The status line changes once the save has answered, so the file is whole by then.
    await app.waitFor(
      `return document.querySelector('[role=status]')?.textContent === ${JSON.stringify(
        "Exported run report (verdicts + skill metrics).",
      )}`,
      15000,
    );
    const downloads = path.join(home, "Downloads");
    const exported = readdirSync(downloads).find((name) =>
      /^corvanthe-run-report-\d+\.json$/.test(name),
    );
    assert.ok(exported, readdirSync(downloads).join(", "));
    const report = JSON.parse(
      readFileSync(path.join(downloads, exported), "utf8"),
    );
    assert.deepEqual(
      report.skills.map((entry) => entry.name ?? entry.id),
      ["Mail the weekly note"],
      JSON.stringify(report.skills),
    );
  });
});
