// Saved work through the real app: a goal compiled by a scripted model lands in the mission
// history, survives a restart, and runs again from the command palette without asking the model;
// queued twice from the palette, the queue runs both and reports how it finished.

import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { after, before, describe, it } from "node:test";
import { startProviderFixture } from "../frontend/testing/providerFixture.mjs";
import {
  appBinary,
  clickButton,
  findInPalette,
  makeScriptedModelHome,
  openPalette,
  passSplash,
  picture,
  promptOf,
  runFromPalette,
  startApp,
  typeGoal,
  oneStepNotePlan,
  PLANNING_PROMPT,
  RESEARCH_PROMPT,
} from "./harness.mjs";

const CHAT = "POST /v1/chat/completions";
const GOAL = "Write the weekly status note";
const HISTORY_KEY = "corvanthe_halyx_mission_plan_history_v1";
const QUEUE_KEY = "corvanthe_halyx_mission_queue_v1";
const NOTIFICATIONS_KEY = "corvanthe_halyx_notifications_v1";
const skipAll = existsSync(appBinary) ? false : `no app binary at ${appBinary}`;

const notePlan = oneStepNotePlan("plan_1", GOAL);

const stored = async (app, key) =>
  JSON.parse(
    (await app.execute("return localStorage.getItem(arguments[0])", [key])) ??
      "null",
  );

const runStatus = (app) =>
  app.execute(
    "return document.querySelector('[data-testid=run-status]')?.textContent ?? ''",
  );

describe("mission history and queue end to end", { skip: skipAll }, () => {
  let app;
  let fixture;
  let dataHome;
  const planningCalls = () =>
    fixture.requestsTo(CHAT).filter((r) => PLANNING_PROMPT.test(promptOf(r)))
      .length;

  before(async () => {
    fixture = await startProviderFixture({ cors: false });
    dataHome = makeScriptedModelHome(fixture);
    fixture.rules(
      { match: RESEARCH_PROMPT, reply: "Save a short status note.", times: 1 },
      { match: PLANNING_PROMPT, reply: JSON.stringify(notePlan), times: 1 },
    );
    app = await startApp({ dataHome });
    await passSplash(app);
  });

  after(async () => {
    await app?.stop();
    await fixture?.close();
  });

  it("keeps the compiled plan in the history across a restart", async () => {
    await typeGoal(app, GOAL);
    await app.waitFor(
      "return [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Compile Mission' && !b.disabled)",
      5000,
    );
    assert.equal(await clickButton(app, "", "Compile Mission"), true);
    await app.waitFor(
      "return [...document.querySelectorAll('[aria-label=\"Run controls\"] button')].some((b) => b.textContent.trim() === 'Start')",
      30000,
    );
    assert.equal(planningCalls(), 1);
    const history = await stored(app, HISTORY_KEY);
    assert.equal(history.length, 1, JSON.stringify(history));
    assert.equal(history[0].goal, GOAL);
    assert.match(history[0].id, /^hist_\d+_[0-9a-z]{7}$/);

    await app.closeWindow();
    assert.deepEqual(await app.exited(10000), { code: 0, signal: null });
    // The window is gone; stopping also ends its WebDriver, which would keep the test process alive.
    await app.stop();
    app = await startApp({ dataHome });
    await passSplash(app);
    assert.equal((await stored(app, HISTORY_KEY))?.length, 1);
  });

  it("runs the saved mission from the palette with no planning call", async () => {
    const chatsBefore = fixture.requestsTo(CHAT).length;
    assert.equal(await findInPalette(app, `Run mission: ${GOAL}`), true);
    await picture(app, "history-palette");
    await openPalette(app);
    assert.equal(await runFromPalette(app, `Run mission: ${GOAL}`), true);
    await app.waitFor(
      "return document.querySelector('[data-testid=run-status]')?.textContent === 'completed'",
      30000,
    );
    assert.equal(
      await app.execute("return document.querySelector('#goal-input').value"),
      GOAL,
    );
    assert.equal(fixture.requestsTo(CHAT).length, chatsBefore);
  });

  it("queues the mission twice and runs the queue to its end", async () => {
    const chatsBefore = fixture.requestsTo(CHAT).length;
    assert.equal(await runFromPalette(app, `Queue mission: ${GOAL}`), true);
    assert.equal(await runFromPalette(app, `Queue mission: ${GOAL}`), true);
    assert.equal(
      await findInPalette(app, "Run mission queue (2 pending)"),
      true,
    );
    await picture(app, "history-palette-queue");
    await openPalette(app);
    assert.equal(
      await runFromPalette(app, "Run mission queue (2 pending)"),
      true,
    );
    // The feed writes its list a moment after each notification.
    await app.waitFor(
      `return (localStorage.getItem(${JSON.stringify(NOTIFICATIONS_KEY)}) ?? "").includes("2 completed, 0 failed.")`,
      60000,
    );
    const queue = await stored(app, QUEUE_KEY);
    assert.deepEqual(
      queue.map((item) => [item.label, item.status]),
      [
        [GOAL, "completed"],
        [GOAL, "completed"],
      ],
    );
    const feed = (await stored(app, NOTIFICATIONS_KEY)).find(
      (n) => n.kind === "queue_finished",
    );
    assert.equal(feed.title, "Mission queue finished");
    assert.equal(feed.body, "2 completed, 0 failed.");
    assert.equal(await runStatus(app), "completed");
    assert.equal(fixture.requestsTo(CHAT).length, chatsBefore);
  });
});
