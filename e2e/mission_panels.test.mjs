// The missions area's panels through the real app: a compiled plan shows in History, is scheduled
// daily from there and shows in Schedule with its time; once its run completed, Skills offers the
// run, saves it without the parameter pass and replays the saved skill.

import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { after, before, describe, it } from "node:test";
import {
  appBinary,
  clickButton,
  compileGoal,
  EDITOR_WINDOW as EDITOR,
  picture,
  runEnded,
  startScriptedApp,
  trackWindow,
  PLANNING_PROMPT,
  RESEARCH_PROMPT,
} from "./harness.mjs";

const GOAL = "Write the stand-up note in the editor";
const CHAT = "POST /v1/chat/completions";
const skipAll = existsSync(appBinary) ? false : `no app binary at ${appBinary}`;

const plan = {
  id: "plan_standup",
  goal: GOAL,
  chatId: "chat_e2e",
  phases: [
    {
      id: "phase_type",
      label: "Write the note",
      targetApplication: { type: "window_title", value: "Untitled - Editor" },
      failurePolicy: "abort",
      steps: [
        { id: "focus_editor", action: "focus", params: { windowId: EDITOR } },
        {
          id: "type_note",
          action: "type",
          params: { windowId: EDITOR, text: "stand-up at ten" },
        },
      ],
    },
  ],
};

const showTab = (app, tab) =>
  app.execute(`document.querySelector('[data-tab=${tab}]').click()`);
/** The text of the status line a panel shows after an action. */
const panelStatus = (app, panel) =>
  app.execute(
    `return document.querySelector('section[aria-label="${panel}"] [role=status]')?.textContent ?? ''`,
  );
/** Sets a labelled field of a form (input or select) as the user would. */
const setField = (app, form, label, value) =>
  app.execute(
    `const field = [...document.querySelectorAll('form[aria-label="' + arguments[0] + '"] label')]
       .find((l) => l.firstElementChild?.textContent === arguments[1])?.querySelector('input, select');
     if (!field) return false;
     const proto = field instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
     Object.getOwnPropertyDescriptor(proto, 'value').set.call(field, arguments[2]);
     field.dispatchEvent(new Event(field instanceof HTMLSelectElement ? 'change' : 'input', { bubbles: true }));
     return true;`,
    [form, label, value],
  );

describe(
  "the skills, schedule and history panels end to end",
  { skip: skipAll },
  () => {
    let app;
    let fixture;

    before(async () => {
      ({ app, fixture } = await startScriptedApp());
    });

    after(async () => {
      await app?.stop();
      await fixture?.close();
    });

    it("schedules a compiled plan from History, then saves its completed run as a skill and replays it", async () => {
      fixture.rules(
        {
          match: RESEARCH_PROMPT,
          reply: "Type the note into the editor.",
          times: 1,
        },
        { match: PLANNING_PROMPT, reply: JSON.stringify(plan), times: 1 },
      );
      await trackWindow(app, EDITOR);
      await compileGoal(app, fixture, GOAL);

      // History lists the compiled plan.
      await showTab(app, "history");
      const row = await app.waitFor(
        `return document.querySelector('section[aria-label="Mission history"] li[data-entry]')?.innerText ?? ''`,
        10000,
      );
      assert.match(row, new RegExp(GOAL));
      assert.match(row, /1 phase\(s\)/);
      await picture(app, "mission-panels-history");

      // Schedule from its row: the form opens in the Schedule tab.
      assert.equal(
        await clickButton(
          app,
          'section[aria-label="Mission history"] li[data-entry]',
          "Schedule",
        ),
        true,
      );
      await app.waitFor(
        `return !!document.querySelector('form[aria-label="Schedule mission"]')`,
        5000,
      );
      assert.equal(
        await setField(app, "Schedule mission", "Recurrence", "daily"),
        true,
      );
      assert.equal(
        await setField(app, "Schedule mission", "Time", "07:30"),
        true,
      );
      await picture(app, "mission-panels-schedule-form");
      assert.equal(
        await clickButton(
          app,
          'form[aria-label="Schedule mission"]',
          "Create schedule",
        ),
        true,
      );
      assert.equal(
        await app.waitFor(
          `return document.querySelector('section[aria-label="Scheduled missions"] [role=status]')?.textContent ?? ''`,
          5000,
        ),
        "Schedule created.",
      );
      const scheduled = await app.execute(
        `return document.querySelector('section[aria-label="Scheduled missions"] li[data-schedule]')?.innerText ?? ''`,
      );
      assert.match(scheduled, /Daily at 07:30/);
      assert.match(scheduled, /0 runs · never run/);
      await picture(app, "mission-panels-scheduled");

      // Run the loaded plan to completion.
      assert.equal(
        await clickButton(app, '[aria-label="Run controls"]', "Start"),
        true,
      );
      assert.equal(await runEnded(app, 30000), "completed");

      // Skills offers the completed run, saves it without the parameter pass, and replays it.
      const chatsBefore = fixture.requestsTo(CHAT).length;
      await showTab(app, "skills");
      const card = await app.waitFor(
        `return document.querySelector('section[aria-label="Last run completed"]')?.innerText ?? ''`,
        10000,
      );
      assert.match(card, new RegExp(`${GOAL} · 2 step\\(s\\)`));
      assert.equal(
        await clickButton(
          app,
          'section[aria-label="Last run completed"]',
          "No params",
        ),
        true,
      );
      await app.waitFor(
        `return !!document.querySelector('[role=dialog][aria-label="Review skill before saving"]')`,
        10000,
      );
      await picture(app, "mission-panels-skill-review");
      assert.equal(
        await clickButton(
          app,
          '[role=dialog][aria-label="Review skill before saving"]',
          "Save skill",
        ),
        true,
      );
      assert.equal(await panelStatus(app, "Skills"), `Saved skill “${GOAL}”.`);

      assert.equal(
        await clickButton(
          app,
          'section[aria-label="Skills"] li[data-skill]',
          "Run",
        ),
        true,
      );
      assert.equal(
        await clickButton(
          app,
          `[role=dialog][aria-label="Run “${GOAL}”"]`,
          "Run skill",
        ),
        true,
      );
      const done = await app.waitFor(
        `const text = document.querySelector('section[aria-label="Skills"] [role=status]')?.textContent ?? '';
       return text.startsWith('Skill “') ? text : '';`,
        30000,
      );
      await picture(app, "mission-panels-skill-replayed");
      assert.equal(done, `Skill “${GOAL}” completed (deterministic).`);
      // Neither the distillation without parameters nor the replay asked a model.
      assert.equal(fixture.requestsTo(CHAT).length, chatsBefore);
    });
  },
);
