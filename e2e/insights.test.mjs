// Insights and Data & Alerts through the real app: a goal compiled by a scripted model runs to its
// end; the Insights tab, reached from the command palette, counts the run from the verdict log and
// lists its completion among the unread alerts; the workspace is exported to Downloads, its mission
// history cleared and restored from that file, and an automatic snapshot taken on request.

import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, readdirSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { startProviderFixture } from "../frontend/testing/providerFixture.mjs";
import {
  appBinary,
  clickButton,
  compileGoal,
  eventually,
  makeScriptedModelHome,
  openPalette,
  passSplash,
  picture,
  runEnded,
  startApp,
  typeInto,
  oneStepNotePlan,
} from "./harness.mjs";

const GOAL = "Write the weekly status note";
const VERDICTS_KEY = "corvanthe_halyx_step_verdicts_v1";
const RESEARCH = /You are briefing a UI-automation agent/;
const PLANNING = /create a multi-window mission plan/;
const skipAll = existsSync(appBinary) ? false : `no app binary at ${appBinary}`;

const notePlan = oneStepNotePlan("plan_insights", GOAL);

const figure = (app, label) =>
  app.execute(
    'return document.querySelector(`[data-figure="${arguments[0]}"] dd`)?.textContent ?? null',
    [label],
  );

describe("Insights end to end", { skip: skipAll }, () => {
  let app;
  let fixture;
  let home;

  before(async () => {
    fixture = await startProviderFixture({ cors: false });
    const dataHome = makeScriptedModelHome(fixture);
    home = path.join(dataHome, "home");
    mkdirSync(home, { recursive: true });
    fixture.rules(
      { match: RESEARCH, reply: "Save a short status note.", times: 1 },
      { match: PLANNING, reply: JSON.stringify(notePlan), times: 1 },
    );
    app = await startApp({ dataHome, env: { HOME: home } });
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

  it("exports the workspace, clears the mission history, restores it from the file and backs up on request", async () => {
    await app.execute(
      `document.querySelector('#open-settings').click();
       setTimeout(() => document.querySelector('[data-settings-tab="data"]')?.click(), 50);
       return true;`,
    );
    await app.waitFor(
      "return !!document.querySelector('#your-data li')",
      10000,
    );
    await picture(app, "insights-data-tab");

    assert.equal(
      await clickButton(app, "#workspace-backup", "Export workspace"),
      true,
    );
    const downloads = path.join(home, "Downloads");
    const day = new Date().toISOString().slice(0, 10);
    const name = `corvanthe-workspace-backup-${day}.json`;
    await eventually(
      () => existsSync(path.join(downloads, name)),
      15000,
      "the exported backup",
    );
    const text = readFileSync(path.join(downloads, name), "utf8");
    const exported = JSON.parse(text);
    assert.equal(exported.schema, "corvanthe-workspace-backup-v1");
    assert.equal(
      JSON.parse(exported.sections.missionHistory).entries.length,
      1,
    );
    assert.doesNotMatch(text, /"apiKeys"\s*:\s*\{[^}]*"[^"]+"\s*:\s*"[^"]+"/);

    const historyRow =
      "[...document.querySelectorAll('#your-data li')].find((li) => li.textContent.includes('Mission history'))";
    const clickInRow = (label) =>
      app.execute(
        `const row = ${historyRow};
         const button = [...row.querySelectorAll('button')].find((b) => b.textContent.trim() === arguments[0]);
         if (!button || button.disabled) return false;
         button.click();
         return true;`,
        [label],
      );
    assert.equal(await clickInRow("Clear"), true);
    assert.equal(await clickInRow("Really clear?"), true);
    await app.waitFor(
      `return ${historyRow}.textContent.includes('0 entries')`,
      10000,
    );

    await app.execute(
      `const input = document.querySelector('[data-testid=backup-file-input]');
       const transfer = new DataTransfer();
       transfer.items.add(new File([arguments[0]], arguments[1], { type: 'application/json' }));
       input.files = transfer.files;
       input.dispatchEvent(new Event('change', { bubbles: true }));
       return true;`,
      [text, name],
    );
    await app.waitFor(
      "return document.querySelector('#workspace-backup')?.textContent.includes('Restore complete')",
      15000,
    );
    const lines = await app.execute(
      "return document.querySelector('#workspace-backup').textContent",
    );
    assert.match(lines, /missionHistory — 1 entrie\(s\)/);
    await app.waitFor(
      `return ${historyRow}.textContent.includes('1 entry')`,
      10000,
    );

    const snapshots = () =>
      app.execute(
        "return document.querySelectorAll('#automatic-backups [data-snapshot]').length",
      );
    const before = await snapshots();
    assert.equal(
      await clickButton(app, "#automatic-backups", "Back up now"),
      true,
    );
    await eventually(
      async () => (await snapshots()) > before,
      15000,
      "a new snapshot row",
    );
    await picture(app, "insights-data-restored");
  });
});
