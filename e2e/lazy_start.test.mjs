// The areas that load on first use, in the real app. In a fresh start and before any panel is
// opened, the duties that run without the user still run: a schedule already due runs to its end,
// the agent bridge answers a call that reads the desktop, and a folder dropped on
// the window is imported (and opens Tailor on its import view). Then every area the page loads on
// first use is opened once and seen drawn, with no region stopped.

import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import {
  APP_DIR,
  appBinary,
  bridgeRpc,
  dropOnWindow,
  eventually,
  makeQuietDataHome,
  oneStepNotePlan,
  passSplash,
  picture,
  startApp,
} from "./harness.mjs";

const AGENT = "e2e-lazy-agent";
const SCHEDULES = "corvanthe_halyx_scheduled_mission_jobs_v1";
const skipAll = existsSync(appBinary) ? false : `no app binary at ${appBinary}`;

const plan = oneStepNotePlan("plan_lazy_note", "Save the start-up note");

// Due a minute ago, so the scheduler's reconcile at start runs it.
const dueJob = (now) => {
  const made = now - 120000;
  return {
    ...{ schedule_id: "sched_e2e_lazy", source_history_id: "hist_e2e_lazy", source_plan_id: plan.id },
    ...{ name: "Start-up note", enabled: true, created_at: made, updated_at: made, timezone: "UTC" },
    recurrence: { kind: "daily", time_of_day: "00:00", start_at: now - 86400000 },
    ...{ execution_options: { auto_start: true }, skip_if_busy: true, next_run_at: now - 60000 },
    ...{ last_status: "never_run", run_count: 0, snapshot_payload: { goal: plan.goal, plan, saved_at: made } },
  };
};

// Drawn: there, with no region in it still loading (a spinner); a region that failed shows its stop line.
const drawnIn = (app, scope, what, timeoutMs = 10000) =>
  app.waitFor(
    `const s = document.querySelector(${JSON.stringify(scope)});
     return !!s && s.querySelector('[role=progressbar]') === null && s.textContent.trim() !== '' && ${what};`,
    timeoutMs,
  );
const stoppedRegions = (app) =>
  app.execute("return [...document.querySelectorAll('[role=alert][data-region]')].map((a) => a.textContent)");
const click = (app, selector) =>
  app.execute("document.querySelector(arguments[0]).click(); return true;", [selector]);
const clickText = (app, scope, text) =>
  app.execute(
    "const b = [...document.querySelectorAll(arguments[0] + ' button')].find((b) => b.textContent.trim() === arguments[1]); b.click(); return true;",
    [scope, text],
  );
const closeOverlay = async (app) => {
  await click(app, '[role=dialog] button[aria-label="Close"]');
  await app.waitFor("return !document.querySelector('[role=dialog]')", 5000);
};

describe("areas loaded on first use", { skip: skipAll }, () => {
  let app;
  let dataHome;
  let discovery;

  before(async () => {
    dataHome = makeQuietDataHome();
    const appDir = path.join(dataHome, APP_DIR);
    writeFileSync(
      path.join(appDir, "settings.json"),
      JSON.stringify({ corvanthe_halyx_settings: { agentBridge: { enabled: true, grants: { [AGENT]: "observe" } } } }),
    );
    // The due schedule goes into the page's storage, then the app starts afresh over it.
    const first = await startApp({ dataHome });
    await first.waitFor("return document.readyState === 'complete'", 20000);
    await first.execute("localStorage.setItem(arguments[0], JSON.stringify([arguments[1]]))", [
      SCHEDULES,
      dueJob(Date.now()),
    ]);
    await first.closeWindow();
    await first.exited(10000);
    await first.stop();
    app = await startApp({ dataHome });
  });

  after(async () => {
    await app?.stop();
  });

  it("runs a due schedule, answers a bridge call and imports a dropped folder before any panel is opened", async () => {
    await app.waitFor(
      `return JSON.parse(localStorage.getItem(${JSON.stringify(SCHEDULES)}) ?? '[]')[0]?.run_count === 1`,
      30000,
    );
    await app.waitFor("return document.querySelector('[data-testid=run-status]')?.textContent === 'completed'", 30000);
    const [job] = await app.execute(`return JSON.parse(localStorage.getItem(${JSON.stringify(SCHEDULES)}))`);
    assert.equal(job.last_status, "completed");

    const discoveryPath = path.join(dataHome, APP_DIR, "bridge", "bridge.json");
    await eventually(() => existsSync(discoveryPath), 10000, "the discovery file");
    discovery = JSON.parse(readFileSync(discoveryPath, "utf8"));
    const rpc = (method) => bridgeRpc(discovery, method, { agent: AGENT, timeoutMs: 20000 });
    assert.equal((await rpc("hello")).result.grantedTier, "observe");
    const listed = await rpc("windows.list");
    assert.ok(
      listed.result.windows.some((w) => w.title === "Untitled - Editor"),
      JSON.stringify(listed),
    );

    await passSplash(app);
    // Nothing the user opens has loaded yet: no overlay, and the Define tab is the one shown.
    assert.equal(await app.execute("return document.querySelector('[role=dialog]') === null"), true);
    const dropped = path.join(dataHome, "handover");
    mkdirSync(dropped);
    writeFileSync(path.join(dropped, "steps.txt"), "1. Open the portal\n2. Export the report\n3. Email finance");
    await dropOnWindow(app, dropped);
    await app.waitFor("return /Added \\d+/.test(document.body.innerText)", 60000);
    await drawnIn(app, '[data-testid="tailor-panel"]', "true");
    await picture(app, "lazy-start-drop-opens-tailor");
    assert.deepEqual(await stoppedRegions(app), []);
    await closeOverlay(app);
  });

  it("draws every area that loads on first use the first time it is opened", async () => {
    await click(app, "#open-settings");
    await drawnIn(app, "#settings-tab-panel", "!!document.querySelector('#settings-tab-panel input')");
    for (const tab of ["models", "guidance", "system_logs", "data", "agents"]) {
      await click(app, `[data-settings-tab="${tab}"]`);
      await drawnIn(
        app,
        "#settings-tab-panel",
        `document.querySelector('[data-settings-tab="${tab}"]').getAttribute('aria-selected') === 'true'`,
      );
      if (tab === "data") await picture(app, "lazy-start-settings-data");
    }
    assert.deepEqual(await stoppedRegions(app), []);
    await closeOverlay(app);

    for (const tab of ["schedule", "history", "skills", "macros", "insights"]) {
      await click(app, `[data-tab="${tab}"]`);
      await drawnIn(
        app,
        "#right-sidebar-panel",
        `document.querySelector('[data-tab="${tab}"]').getAttribute('aria-selected') === 'true'`,
      );
    }
    // The schedule that ran at start is listed in its tab.
    await click(app, '[data-tab="schedule"]');
    await drawnIn(app, "#right-sidebar-panel", "document.querySelector('#right-sidebar-panel').textContent.includes('Start-up note')");
    await picture(app, "lazy-start-schedule-tab");

    await click(app, '[data-tab="define"]');
    await app.waitFor("return !!document.querySelector('[aria-label=\"Mission goal\"]')", 5000);
    await clickText(app, "#right-sidebar-panel", "Live");
    await drawnIn(app, '[aria-label="Live Mode panel"]', "true");
    await picture(app, "lazy-start-live-mode");
    await clickText(app, "#right-sidebar-panel", "Prompt");

    await clickText(app, '[aria-label="Where new missions run"]', "Private Workspace");
    await drawnIn(app, 'div[aria-label="Private Workspace"]', "true");
    await picture(app, "lazy-start-workspaces");
    await clickText(app, '[aria-label="Where new missions run"]', "My Desktop");

    await click(app, '[title="World Model library"]');
    await drawnIn(app, "[role=dialog]", "true");
    await closeOverlay(app);

    assert.deepEqual(await stoppedRegions(app), []);
    const body = await app.execute("return document.body.innerText");
    assert.doesNotMatch(body, /This panel stopped/);
  });
});
