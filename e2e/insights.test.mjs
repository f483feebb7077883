// Insights and Data & Alerts through the real app: a goal compiled by a scripted model runs to its
// end, its focus on the editor checked against the window's title; the Insights tab, reached from
// the command palette, counts the run from the verdict log and lists its completion among the
// unread alerts, and each of its eight tabs is pictured; the workspace is exported to Downloads, its
// mission history cleared and restored from that file, and an automatic snapshot taken on request;
// a feed from yesterday with yesterday's digest record gives a "While you were away" after a restart.

import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import {
  appBinary,
  clickButton,
  openSettingsTab,
  compileGoal,
  EDITOR_WINDOW,
  eventually,
  openPalette,
  passSplash,
  picture,
  runEnded,
  runFromPalette,
  sleep,
  startApp,
  startScriptedApp,
  trackWindow,
  typeInto,
  PLANNING_PROMPT,
  RESEARCH_PROMPT,
} from "./harness.mjs";

const GOAL = "Write the weekly status note";
const VERDICTS_KEY = "corvanthe_halyx_step_verdicts_v1";
const FEED_KEY = "corvanthe_halyx_notifications_v1";
const DIGEST_KEY = "corvanthe_halyx_last_digest_v1";
const skipAll = existsSync(appBinary) ? false : `no app binary at ${appBinary}`;

// The focus step carries a postcondition, so the run leaves a verdict in the log; the note gives
// the Files tab an artifact.
const notePlan = {
  id: "plan_insights",
  goal: GOAL,
  chatId: "chat_e2e",
  phases: [
    {
      id: "phase_note",
      label: "Write the note",
      targetApplication: { type: "window_title", value: "Untitled - Editor" },
      failurePolicy: "abort",
      steps: [
        {
          id: "focus_editor",
          action: "focus",
          params: { windowId: EDITOR_WINDOW },
          verify: {
            tier: "element_state",
            postconditions: [
              { kind: "window_title_contains", expected: "Editor" },
            ],
          },
        },
        {
          id: "save_note",
          action: "save_artifact",
          params: { name: "status_note", content: "# Status\n\nAll on track." },
        },
      ],
    },
  ],
};

const INSIGHTS_TABS = [
  ["Overview", "overview"],
  ["Queue", "queue"],
  ["Routines", "routines"],
  ["Data", "data"],
  ["Journal", "journal"],
  ["Alerts", "alerts"],
  ["Memory", "memory"],
  ["Files", "files"],
];

/** Shows one of Insights' own tabs; the Alerts tab's label carries its unread count. */
const showInsightsTab = (app, label) =>
  app.execute(
    `const tab = [...document.querySelectorAll('[role=tablist][aria-label=Insights] [role=tab]')]
       .find((t) => t.firstChild?.textContent === arguments[0]);
     if (!tab) return false;
     tab.click();
     return true;`,
    [label],
  );

const SEARCH = 'input[aria-label="Search commands"]';

/** Opens the palette with Ctrl+K and types `query` into its search. */
async function searchPalette(app, query) {
  await openPalette(app);
  await app.waitFor(`return !!document.querySelector('${SEARCH}')`, 5000);
  await typeInto(app, SEARCH, query);
}

const pressEnterInPalette = (app) =>
  app.execute(
    `document.querySelector('${SEARCH}').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));`,
  );

const storedList = (app, key) =>
  app.execute("return JSON.parse(localStorage.getItem(arguments[0]) ?? '[]')", [
    key,
  ]);

const figure = (app, label) =>
  app.execute(
    'return document.querySelector(`[data-figure="${arguments[0]}"] dd`)?.textContent ?? null',
    [label],
  );

describe("Insights end to end", { skip: skipAll }, () => {
  let app;
  let fixture;
  let home;
  let dataHome;

  before(async () => {
    ({ app, fixture, dataHome, home } = await startScriptedApp({
      withHome: true,
    }));
    fixture.rules(
      { match: RESEARCH_PROMPT, reply: "Save a short status note.", times: 1 },
      { match: PLANNING_PROMPT, reply: JSON.stringify(notePlan), times: 1 },
    );
    await trackWindow(app, EDITOR_WINDOW);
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

    await searchPalette(app, "insi");
    await picture(app, "insights-palette");
    await pressEnterInPalette(app);
    await app.waitFor(
      "return document.querySelector('[role=tab][data-tab=insights]')?.getAttribute('aria-selected') === 'true'",
      5000,
    );
    await app.waitFor(
      "return !!document.querySelector('[data-figure=\"Runs (verdict log)\"]')",
      5000,
    );
    // The log is written a moment after the verdict; the view counts what the service holds.
    await app.waitFor(
      `return JSON.parse(localStorage.getItem(${JSON.stringify(VERDICTS_KEY)}) ?? '[]').length > 0`,
      5000,
    );
    const verdicts = await storedList(app, VERDICTS_KEY);
    assert.deepEqual(
      verdicts.map((v) => [v.stepId, v.outcome]),
      [["focus_editor", "pass"]],
    );
    assert.equal(await figure(app, "Runs (verdict log)"), "1");
    assert.equal(await figure(app, "Pass rate"), "100%");
    assert.equal(await figure(app, "Verdicts"), "1");

    // A queued mission saved as a routine gives those two tabs a row each.
    assert.equal(await runFromPalette(app, `Queue mission: ${GOAL}`), true);
    assert.equal(await showInsightsTab(app, "Queue"), true);
    assert.equal(
      await clickButton(
        app,
        "[role=tabpanel][aria-label=Queue]",
        "Save as routine",
      ),
      true,
    );
    assert.equal(
      await clickButton(app, "[role=tabpanel][aria-label=Queue]", "Save"),
      true,
    );
    await app.waitFor(
      "return !!document.querySelector('[role=tabpanel][aria-label=Routines] [data-routine]')",
      5000,
    );

    for (const [label, name] of INSIGHTS_TABS) {
      assert.equal(await showInsightsTab(app, label), true, label);
      await app.waitFor(
        `return document.querySelector('[role=tabpanel][aria-label=${label}]') !== null`,
        5000,
      );
      if (label === "Alerts")
        await app.waitFor(
          `return [...document.querySelectorAll('[data-unread=true]')].some((b) => b.textContent.includes(${JSON.stringify(`Run completed: ${GOAL}`)}))`,
          10000,
        );
      await picture(app, `insights-tab-${name}`);
    }
    // The artifact's name is shown whole, not cut to a few letters beside its actions.
    const artifactName = await app.execute(
      `const name = document.querySelector('[role=tabpanel][aria-label=Files] li > button');
       return { text: name.textContent, clipped: name.scrollWidth > name.clientWidth };`,
    );
    assert.match(artifactName.text, /^status_note/);
    assert.equal(artifactName.clipped, false);
  });

  it("exports the workspace, clears the mission history, restores it from the file and backs up on request", async () => {
    await openSettingsTab(app, "data");
    await app.waitFor(
      "return !!document.querySelector('#your-data li')",
      10000,
    );
    await picture(app, "insights-data-tab");
    await app.execute(
      "document.querySelector('#your-data').scrollIntoView({ block: 'start' })",
    );
    await picture(app, "insights-your-data");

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
    // The section says where the file went.
    assert.equal(
      await app.waitFor(
        "return document.querySelector('#workspace-backup [role=status]')?.textContent ?? ''",
        5000,
      ),
      `Saved ${name} to Downloads.`,
    );
    await app.execute(
      "document.querySelector('#workspace-backup').scrollIntoView({ block: 'center' })",
    );
    await picture(app, "insights-backup-saved");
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
    // The run gave the desktop a world model, which the file's would replace: the restore asks first.
    await app.waitFor(
      "return !!document.querySelector('#workspace-backup [role=alertdialog]')",
      15000,
    );
    assert.equal(
      await app.execute(
        "return document.querySelector('#workspace-backup [role=alertdialog] span').textContent",
      ),
      "This backup replaces your desktop world model. Replace it?",
    );
    await app.execute(
      `const yes = [...document.querySelectorAll('#workspace-backup [role=alertdialog] button')].find((b) => b.textContent.trim() === 'Yes');
       yes.click();
       return true;`,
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

  it("greets a restart with what the feed gathered since yesterday's digest", async () => {
    // The feed is quiet once its last write is out.
    await sleep(1000);
    const seeded = await app.execute(
      `const hour = 3600000;
       const now = Date.now();
       const pad = (n) => String(n).padStart(2, '0');
       const dayOf = (t) => { const d = new Date(t); return d.getFullYear() + '-' + pad(d.getMonth() + 1) + '-' + pad(d.getDate()); };
       const item = (kind, severity, title, hoursAgo) =>
         ({ id: 'ntf_seed_' + kind, ts: now - hoursAgo * hour, kind, severity, title, read: true });
       const feed = [
         item('run_completed', 'success', 'Run completed: Tidy the downloads', 23),
         item('run_failed', 'error', 'Run failed: Send the invoices', 22),
         item('schedule_started', 'info', 'Scheduled mission started: Morning note', 21),
         item('info', 'info', 'Backup saved', 20),
       ];
       localStorage.setItem(arguments[0], JSON.stringify(feed));
       localStorage.setItem(arguments[1], JSON.stringify({ ts: now - 24 * hour, day: dayOf(now - 24 * hour) }));
       return feed;`,
      [FEED_KEY, DIGEST_KEY],
    );
    // Nothing in the page wrote over the seed before the window closes.
    await sleep(600);
    assert.deepEqual(await storedList(app, FEED_KEY), seeded);

    await app.closeWindow();
    assert.deepEqual(await app.exited(10000), { code: 0, signal: null });
    // The window is gone; stopping also ends its WebDriver, which would keep the test process alive.
    await app.stop();
    app = await startApp({ dataHome, env: { HOME: home } });
    await passSplash(app);

    const digest = await app.waitFor(
      `return JSON.parse(localStorage.getItem(${JSON.stringify(FEED_KEY)}) ?? '[]').find((n) => n.kind === 'digest') ?? null`,
      10000,
    );
    assert.equal(digest.title, "While you were away: 1 item(s) need attention");
    assert.equal(digest.severity, "warn");
    assert.equal(
      digest.body,
      "2 runs (1 ok, 1 failed) · 1 schedule fired\nNeeds attention: Run failed: Send the invoices",
    );
    assert.equal(digest.read, false);
    const record = await app.execute(
      "return JSON.parse(localStorage.getItem(arguments[0]))",
      [DIGEST_KEY],
    );
    // Stamped with the start-up's time, a moment before the digest it posted.
    assert.ok(
      record.ts > seeded[0].ts && record.ts <= digest.ts,
      `today's digest is on record: ${JSON.stringify(record)}`,
    );

    await searchPalette(app, "insi");
    await pressEnterInPalette(app);
    await app.waitFor(
      "return !!document.querySelector('[role=tablist][aria-label=Insights]')",
      5000,
    );
    assert.equal(await showInsightsTab(app, "Alerts"), true);
    await app.waitFor(
      `return [...document.querySelectorAll('[data-unread=true]')].some((b) => b.textContent.startsWith(${JSON.stringify(digest.title)}))`,
      5000,
    );
    await picture(app, "insights-digest-after-restart");
  });
});
