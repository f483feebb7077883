// Insights through the real app: a goal compiled by a scripted model runs to its end; the Insights
// tab, reached from the command palette, counts the run from the verdict log and lists its
// completion among the unread alerts.

import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { after, before, describe, it } from "node:test";
import { startProviderFixture } from "../frontend/testing/providerFixture.mjs";
import {
  appBinary,
  clickButton,
  compileGoal,
  makeScriptedModelHome,
  openPalette,
  passSplash,
  picture,
  runEnded,
  startApp,
  typeInto,
} from "./harness.mjs";

const GOAL = "Write the weekly status note";
const VERDICTS_KEY = "corvanthe_halyx_step_verdicts_v1";
const RESEARCH = /You are briefing a UI-automation agent/;
const PLANNING = /create a multi-window mission plan/;
const skipAll = existsSync(appBinary) ? false : `no app binary at ${appBinary}`;

const notePlan = {
  id: "plan_insights",
  goal: GOAL,
  chatId: "chat_e2e",
  phases: [
    {
      id: "phase_note",
      label: "Write the note",
      targetApplication: { type: "any_matching", value: "" },
      failurePolicy: "abort",
      steps: [
        {
          id: "save_note",
          action: "save_artifact",
          params: { name: "status_note", content: "# Status\n\nAll on track." },
        },
      ],
    },
  ],
};

const figure = (app, label) =>
  app.execute(
    'return document.querySelector(`[data-figure="${arguments[0]}"] dd`)?.textContent ?? null',
    [label],
  );

describe("Insights end to end", { skip: skipAll }, () => {
  let app;
  let fixture;

  before(async () => {
    fixture = await startProviderFixture({ cors: false });
    const dataHome = makeScriptedModelHome(fixture);
    fixture.rules(
      { match: RESEARCH, reply: "Save a short status note.", times: 1 },
      { match: PLANNING, reply: JSON.stringify(notePlan), times: 1 },
    );
    app = await startApp({ dataHome });
    await passSplash(app);
  });

  after(async () => {
    await app?.stop();
    await fixture?.close();
  });

  it("opens Insights from the palette after a run, with the run counted and its alert unread", async () => {
    await compileGoal(app, fixture, GOAL);
    assert.equal(
      await clickButton(app, '[aria-label="Run controls"]', "Start"),
      true,
    );
    assert.equal(await runEnded(app, 30000), "completed");

    await openPalette(app);
    await app.waitFor(
      "return !!document.querySelector('input[aria-label=\"Search commands\"]')",
      5000,
    );
    await typeInto(app, 'input[aria-label="Search commands"]', "insi");
    await picture(app, "insights-palette");
    await app.execute(
      "document.querySelector('input[aria-label=\"Search commands\"]').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));",
    );
    await app.waitFor(
      "return document.querySelector('[role=tab][data-tab=insights]')?.getAttribute('aria-selected') === 'true'",
      5000,
    );
    await app.waitFor(
      "return !!document.querySelector('[data-figure=\"Runs (verdict log)\"]')",
      5000,
    );
    const runs = await app.execute(
      "const list = JSON.parse(localStorage.getItem(arguments[0]) ?? '[]'); return new Set(list.map((e) => e.runId)).size;",
      [VERDICTS_KEY],
    );
    assert.equal(await figure(app, "Runs (verdict log)"), String(runs));
    await picture(app, "insights-overview");

    await app.execute(
      "[...document.querySelectorAll('[role=tab]')].find((t) => t.textContent.startsWith('Alerts')).click();",
    );
    await app.waitFor(
      `return [...document.querySelectorAll('[data-unread=true]')].some((b) => b.textContent.includes(${JSON.stringify(`Run completed: ${GOAL}`)}))`,
      10000,
    );
    await picture(app, "insights-alerts");
  });
});
