// The plan dock in the real app at 1400 × 900, with guidance on and its first steps done: a plan
// loaded from History shows the "Step 3" tip beside the dock, clear of the header row; one press of
// Start by a pointer that travels onto it (as a hand does, entering the dock on its way) starts the
// run; at the phase's approval the "Trust moment" tip stands clear of the header and the run
// controls, and one press of the approval's button finishes the run. Then a tracked window's card
// on this platform, where no capture source can give live video.

import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import {
  APP_DIR,
  EDITOR_WINDOW,
  clickButton,
  makeDataHome,
  oneStepNotePlan,
  overlaps,
  passSplash,
  picture,
  rectOf,
  startApp,
} from "./harness.mjs";

const CARD = "#onboarding-coachmark";
const DOCK = '[aria-label="Compiled Mission Plan"]';
const HEADER = `${DOCK} > header`;
const RUN_CONTROLS = '[aria-label="Run controls"]';
const GOAL = "Save the status note";
const PANEL = '[data-onboarding="desktop-control"]';

/** The note plan with an approval before its phase, so the run stops at the trust moment. */
function gatedPlan() {
  const plan = oneStepNotePlan("plan_gated_note", GOAL);
  plan.phases[0].requiresApproval = true;
  return plan;
}

/** Guidance on, the welcome seen and the steps before the plan's own done. */
function guidedHome() {
  const dataHome = makeDataHome();
  const appDir = path.join(dataHome, APP_DIR);
  mkdirSync(appDir, { recursive: true, mode: 0o700 });
  const done = { status: "completed", at: Date.now() };
  writeFileSync(
    path.join(appDir, "onboarding.json"),
    JSON.stringify({
      corvanthe_halyx_onboarding_v1: {
        enabled: true,
        welcomeSeen: true,
        steps: {
          "track-window": done,
          "define-goal": done,
          "review-plan": done,
        },
      },
    }),
  );
  return dataHome;
}

/** Each control of a row, and whether the point at its centre reaches it (nothing lies over it). */
const controlsOf = (app, selector) =>
  app.execute(
    `return [...document.querySelectorAll(arguments[0] + ' button, ' + arguments[0] + ' label')].map((c) => {
       const r = c.getBoundingClientRect();
       const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
       return { name: c.getAttribute('aria-label') || c.textContent.trim(), visible: !!top && c.contains(top) };
     })`,
    [selector],
  );

/** The tip of `step` shows, lies inside the window and covers none of `rows`, whose controls all show. */
async function tipBeside(app, step, rows) {
  await app.waitFor(
    `return document.querySelector('${CARD}')?.dataset.step === '${step}'`,
    10000,
  );
  const card = await rectOf(app, CARD);
  const { width, height } = await app.execute(
    "return { width: innerWidth, height: innerHeight }",
  );
  assert.ok(
    card.left >= 8 &&
      card.top >= 8 &&
      card.right <= width - 8 &&
      card.bottom <= height - 8,
    `${step} inside the window: ${JSON.stringify(card)}`,
  );
  for (const row of rows) {
    const box = await rectOf(app, row);
    assert.ok(
      !overlaps(card, box),
      `${step} clear of ${row}: ${JSON.stringify({ card, box })}`,
    );
    const controls = await controlsOf(app, row);
    assert.ok(controls.length > 0, row);
    const hidden = controls.filter((control) => !control.visible);
    assert.deepEqual(hidden, [], `every control of ${row} shows`);
    console.log(
      `${step}: card ${JSON.stringify(card)} clear of ${row} ${JSON.stringify(box)}: ${controls.map((c) => c.name).join(", ")}`,
    );
  }
  return card;
}

/** One press, by a pointer that travels onto it, of the button labelled `label` in `scope`. */
async function pressOnce(app, scope, label) {
  const id = await app.execute(
    `const b = [...document.querySelectorAll(arguments[0] + ' button')].find((b) => b.textContent.trim() === arguments[1]);
     if (!b) return null; b.dataset.e2ePress = arguments[1]; return arguments[1];`,
    [scope, label],
  );
  assert.equal(id, label, `a ${label} button in ${scope}`);
  await app.pointerClick(`[data-e2e-press="${label}"]`);
}

const statusBecomes = (app, status, timeoutMs) =>
  app.waitFor(
    `return document.querySelector('[data-testid=run-status]')?.textContent === '${status}'`,
    timeoutMs,
  );

const runStatus = (app) =>
  app.execute(
    "return document.querySelector('[data-testid=run-status]')?.textContent ?? ''",
  );

describe("the plan dock with guidance on, at 1400 × 900", () => {
  let app;
  before(async () => {
    app = await startApp({ dataHome: guidedHome() });
    await app.setWindowRect({ width: 1400, height: 900 });
    await passSplash(app);
    await app.execute(
      `localStorage.setItem("corvanthe_halyx_mission_plan_history_v1", JSON.stringify([arguments[0]]));
       setTimeout(() => location.reload(), 0);`,
      [
        {
          id: "hist_gated_note",
          savedAt: Date.now(),
          goal: GOAL,
          plan: gatedPlan(),
        },
      ],
    );
    await app
      .waitFor("return !document.querySelector('[data-ready=ready]')", 10000)
      .catch(() => undefined);
    await passSplash(app);
  });
  after(async () => {
    await app?.stop();
  });

  test("after History → Load, the Step 3 tip leaves the dock's header row whole", async () => {
    assert.equal(await clickButton(app, "[role=tablist]", "History"), true);
    const load = '[aria-label="Mission history"] li button';
    await app.waitFor(`return !!document.querySelector('${load}')`, 10000);
    await app.pointerClick(load);
    await app.waitFor(
      `return !!document.querySelector('${RUN_CONTROLS}')`,
      10000,
    );
    await tipBeside(app, "run-mission", [HEADER, RUN_CONTROLS]);
    await picture(app, "plan-dock-step3-tip");
  });

  test("one press of Start by a travelling pointer starts the run", async () => {
    assert.equal(await runStatus(app), "idle");
    await pressOnce(app, RUN_CONTROLS, "Start");
    // The phase waits for approval: the run has started.
    await statusBecomes(app, "approval_needed", 10000);
  });

  test("the trust-moment tip leaves the header and the run controls whole; one press approves", async () => {
    await tipBeside(app, "approval-gate", [
      HEADER,
      RUN_CONTROLS,
      '[data-onboarding="approval-gate"]',
    ]);
    await picture(app, "plan-dock-trust-moment-tip");
    await pressOnce(
      app,
      '[data-onboarding="approval-gate"]',
      "Approve & run phase",
    );
    await statusBecomes(app, "completed", 20000);
  });

  test("a tracked window's card says it shows a snapshot where no capture source gives video", async () => {
    assert.ok(await clickButton(app, PANEL, "Refresh"));
    await app.waitFor(
      `return document.querySelector('${PANEL}').textContent.includes("Listed 4 window(s).")`,
      10000,
    );
    await app.click(
      `li[data-window-id="${EDITOR_WINDOW}"] button[aria-label^="Track "]`,
    );
    const card = `[data-card-window="${EDITOR_WINDOW}"]`;
    await app.waitFor(`return !!document.querySelector('${card} img')`, 10000);
    await app.waitFor(
      `return (document.querySelector('${card} [data-picture-hint]')?.textContent ?? '').startsWith('Screen sharing is not available here')`,
      10000,
    );
    const text = await app.execute(
      `return document.querySelector('${card}').textContent`,
    );
    assert.match(
      text,
      /Screen sharing is not available here: [^.]+\. This card shows a snapshot of the window every 2 s\./,
    );
    assert.doesNotMatch(text, /use Mirror|Capture under/);
    console.log(`tracked card: ${text}`);
    await picture(app, "plan-dock-tracked-card");
  });
});
