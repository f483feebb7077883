// Guidance in the real app at 1280 × 720 and at 1400 × 900: the tour's first step, Track with its
// mirror picker (no capture source here, so the refusal takes the hint's place), the settings
// dialog's coachmarks beside their tabs and clear of the panels; then, at 1400 × 900, Model
// Routing's readiness to enforce after a verdict history, the World Model's tips inside the window
// (the camera tip in the 3D field only), and Insights' failing steps at 1920 × 1080.

import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import {
  APP_DIR,
  clickButton,
  makeDataHome,
  oneStepNotePlan,
  overlaps,
  passSplash,
  picture,
  rectOf,
  startApp,
  startTour,
} from "./harness.mjs";

const EDITOR = "native_65552";
const PANEL = '[data-onboarding="desktop-control"]';
const CARD = "#onboarding-coachmark";
const LONG_STEP = "wait_for_the_quarterly_revenue_report_window_to_finish_loading_totals";

/** 60 passes and 3 fails over 6 runs: ready to enforce (fail rate 4.8 %), with three failing steps. */
function verdictHistory() {
  const entries = [];
  const at = Date.now() - 3_600_000;
  for (let i = 0; i < 63; i += 1) {
    const fails = i >= 60;
    entries.push({
      runId: `run_${i % 6}`,
      planOrSkillId: "plan_report",
      stepId: fails ? `${LONG_STEP}_${i - 60}` : `step_${i % 10}`,
      tierUsed: "uia",
      checks: [],
      outcome: fails ? "fail" : "pass",
      polledMs: 10,
      latencyMs: 20,
      escalatedToVision: false,
      ts: at + i * 1000,
    });
  }
  return entries;
}

const viewport = (app) => app.execute("return { width: innerWidth, height: innerHeight }");

async function coachmark(app, step) {
  await app.waitFor(`return document.querySelector('${CARD}')?.dataset.step === '${step}'`, 10000);
  const card = await rectOf(app, CARD);
  const { width, height } = await viewport(app);
  assert.ok(
    card.left >= 8 && card.top >= 8 && card.right <= width - 8 && card.bottom <= height - 8,
    `${step} inside the window: ${JSON.stringify(card)} in ${width}×${height}`,
  );
  return card;
}

const pressCard = (app, label) => clickButton(app, CARD, label);

/** The card lies on the side it names of its anchor, 14 pixels off, without covering it. */
async function besideAnchor(app, card, anchorSelector) {
  const anchor = await rectOf(app, anchorSelector);
  const side = await app.execute(`return document.querySelector('${CARD}').dataset.side`);
  assert.ok(!overlaps(card, anchor), `the card leaves its anchor uncovered: ${JSON.stringify({ card, anchor })}`);
  const gaps = {
    top: anchor.top - card.bottom,
    bottom: card.top - anchor.bottom,
    left: anchor.left - card.right,
    right: card.left - anchor.right,
  };
  assert.ok(Math.abs(gaps[side] - 14) <= 1, `${side} of its anchor, 14 pixels off: ${JSON.stringify(gaps)}`);
  return { side, anchor };
}

/** The tour's first step, Track's refusal and the settings tabs' coachmarks, in a window of `size`. */
function firstSteps(appOf, size) {
  const tag = `${size.width}x${size.height}`;

  test(`the window is ${tag}`, async () => {
    assert.deepEqual(await viewport(appOf()), size);
  });

  test("the tour's first step points at Desktop Control", async () => {
    const app = appOf();
    await startTour(app);
    const card = await coachmark(app, "track-window");
    const panel = await rectOf(app, PANEL);
    assert.ok(card.left >= panel.right, "beside the panel, on its right");
    await besideAnchor(app, card, PANEL);
    await picture(app, `guidance-first-step-${tag}`);
  });

  test("Track asks the picker in the click; its refusal takes the hint's place", async () => {
    const app = appOf();
    assert.ok(await clickButton(app, PANEL, "Refresh"));
    await app.waitFor(`return document.querySelector('${PANEL}').textContent.includes("Listed 4 window(s).")`, 10000);
    // The editor row's own Track, clicked through the driver's input as a user would.
    await app.click(`li[data-window-id="${EDITOR}"] button[aria-label^="Track "]`);
    await app.waitFor(`return !!document.querySelector('[data-session-window="${EDITOR}"]')`, 10000);
    await app.waitFor(`return !!document.querySelector('${PANEL} p.text-red-400')`, 10000);
    const line = await app.execute(`return document.querySelector('${PANEL} p.text-red-400').textContent`);
    assert.match(line, /^Screen sharing is not available here: /);
    const text = await app.execute(`return document.querySelector('${PANEL}').textContent`);
    assert.doesNotMatch(text, /Mirror opens automatically/);
    assert.doesNotMatch(text, /getDisplayMedia|gesture|constraint/i);
    console.log(`${tag} Track: ${line}`);
    await picture(app, `guidance-track-refusal-${tag}`);
  });

  test("the settings tabs' coachmarks sit beside the tabs, clear of the panel", async () => {
    const app = appOf();
    await app.execute("document.querySelector('#open-settings').click()");
    const tabs = [
      ["API Keys", "settings-api-keys", "settings-tab-api_keys"],
      ["Model Routing", "settings-model-routing", "settings-tab-models"],
      ["Guidance", "settings-guidance", "settings-tab-guidance"],
      ["System Logs", "settings-system-logs", "settings-tab-system_logs"],
    ];
    for (const [label, step, anchor] of tabs) {
      await app.execute(
        "[...document.querySelectorAll('[role=tab][data-settings-tab]')].find((t) => t.textContent === arguments[0]).click()",
        [label],
      );
      const card = await coachmark(app, step);
      const panel = await rectOf(app, "#settings-tab-panel");
      assert.ok(!overlaps(card, panel), `${step} clear of the panel: ${JSON.stringify({ card, panel })}`);
      const beside = await besideAnchor(app, card, `[data-onboarding="${anchor}"]`);
      console.log(`${tag} ${step}: ${beside.side} of its tab`, JSON.stringify({ card, tab: beside.anchor, panel }));
      await picture(app, `guidance-${step}-${tag}`);
      assert.ok(await pressCard(app, "Got it"));
    }
  });
}

describe("guidance on screen at 1280 × 720", () => {
  let app;
  before(async () => {
    app = await startApp({ dataHome: makeDataHome() });
    await app.setWindowRect({ width: 1280, height: 720 });
    await passSplash(app);
  });
  after(async () => {
    await app?.stop();
  });

  firstSteps(() => app, { width: 1280, height: 720 });
});

describe("guidance on screen at 1400 × 900", () => {
  let app;
  before(async () => {
    const dataHome = makeDataHome();
    const appDir = path.join(dataHome, APP_DIR);
    mkdirSync(appDir, { recursive: true, mode: 0o700 });
    writeFileSync(path.join(appDir, "verdicts.json"), JSON.stringify({ verdicts: verdictHistory() }));
    app = await startApp({ dataHome });
    await app.setWindowRect({ width: 1400, height: 900 });
    await passSplash(app);
  });
  after(async () => {
    await app?.stop();
  });

  firstSteps(() => app, { width: 1400, height: 900 });

  test("Model Routing under Shadow shows the readiness to enforce from the verdict history", async () => {
    await app.execute(
      "[...document.querySelectorAll('[role=tab][data-settings-tab]')].find((t) => t.textContent === 'Model Routing').click()",
    );
    await app.waitFor("return !!document.querySelector('[aria-label=\"Shadow readiness\"]')", 10000);
    const block = await app.execute(
      "const b = document.querySelector('[aria-label=\"Shadow readiness\"]'); b.scrollIntoView({ block: 'center' }); return b.textContent",
    );
    assert.equal(
      block,
      "Shadow verification looks stable (63 verdicts across 6 runs, fail rate 5%). You can promote to Enforce.Promote to Enforce",
    );
    await picture(app, "guidance-model-routing-shadow");
    await app.execute("document.querySelector('[role=dialog] button[aria-label=Close]').click()");
  });

  test("the World Model's tips stay inside the window; the camera tip only in the 3D field", async () => {
    await app.execute(`document.querySelector('button[title="World Model library"]').click()`);
    await coachmark(app, "world-model-opened");
    await picture(app, "guidance-world-model-opened");
    assert.ok(await pressCard(app, "Show me around"));
    const spatial = await app
      .waitFor("return !!document.querySelector('[data-world-canvas] canvas')", 20000)
      .then(() => true, () => false);
    if (spatial) {
      await coachmark(app, "world-model-3d-controls");
      await picture(app, "guidance-world-model-3d-tip");
    }
    assert.ok(await clickButton(app, '[data-onboarding="world-model-modal"]', "map"));
    await coachmark(app, "world-model-rings");
    await picture(app, "guidance-world-model-map");
    await app.execute("document.querySelector('[role=dialog] button[aria-label=Close]').click()");
    // The 3D field's renderer raised its clock notice: the console has it, the user's log does not.
    await app.execute("document.querySelector('#open-settings').click()");
    await app.execute(
      "[...document.querySelectorAll('[role=tab][data-settings-tab]')].find((t) => t.textContent === 'System Logs').click()",
    );
    await app.waitFor("return !!document.querySelector('#system-logs')", 10000);
    assert.doesNotMatch(await app.execute("return document.querySelector('#system-logs').textContent"), /THREE\.Clock/);
    await app.execute("document.querySelector('[role=dialog] button[aria-label=Close]').click()");
  });

  test("Insights at 1920 × 1080: the failing steps' names wrap, their buttons keep one line", async () => {
    // The failing steps' plan is one the history knows, so each row offers its re-run.
    await app.execute(
      `localStorage.setItem("corvanthe_halyx_mission_plan_history_v1", JSON.stringify([arguments[0]]));
       setTimeout(() => location.reload(), 0);`,
      [{ id: "hist_report", savedAt: Date.now(), goal: "Save the report", plan: oneStepNotePlan("plan_report", "Save the report") }],
    );
    await app.waitFor("return !document.querySelector('[data-ready=ready]')", 10000).catch(() => undefined);
    await passSplash(app);
    await app.setWindowRect({ width: 1920, height: 1080 });
    await app.execute("[...document.querySelectorAll('[role=tab]')].find((t) => t.textContent === 'Insights').click()");
    await app.waitFor("return !!document.querySelector('[aria-label=\"Failing steps\"] li')", 15000);
    const rows = await app.execute(
      `return [...document.querySelectorAll('[aria-label="Failing steps"] li')].map((li) => {
         // The age and the re-run button (a subject the app knows) share the row's last cell.
         const tail = li.lastElementChild;
         const box = li.getBoundingClientRect();
         return { name: li.querySelector('.font-mono').textContent, tailHeight: tail.getBoundingClientRect().height,
                  hasButton: !!tail.querySelector('button'),
                  right: box.right, inside: li.closest('aside').getBoundingClientRect().right };
       })`,
    );
    assert.equal(rows.length, 3);
    assert.ok(rows.every((row) => row.hasButton), "each row offers its re-run");
    for (const row of rows) {
      assert.ok(row.name.startsWith(LONG_STEP), "the whole name is shown");
      assert.ok(row.tailHeight > 0 && row.tailHeight < 24, `age and button on one line: ${row.tailHeight}`);
      assert.ok(row.right <= row.inside + 1, "the row stays inside the sidebar");
    }
    await app.execute("document.querySelector('[aria-label=\"Failing steps\"]').scrollIntoView({ block: 'center' })");
    await picture(app, "guidance-insights-1920");
  });
});
