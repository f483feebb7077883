// Every store the frame renders from, loaded with records whose members have the wrong types (a text
// for a list, an object for a text, a number for an object, null) through its real load path, with
// each tab and overlay shown: no region may stop and the page never goes blank. The per-region
// result lands in e2e/output/store-probe.json.

import assert from "node:assert/strict";
import { existsSync, mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import {
  APP_DIR,
  appBinary,
  makeQuietDataHome,
  outputDir,
  passSplash,
  picture,
  startApp,
} from "./harness.mjs";

const skipAll = existsSync(appBinary) ? false : `no app binary at ${appBinary}`;

const WRONG = {
  id: 5,
  name: { x: 1 },
  title: ["t"],
  label: null,
  goal: 7,
  text: { a: 1 },
  body: 3,
  steps: "x",
  phases: 5,
  tags: "x",
  items: "x",
  plan: "x",
  createdAt: "x",
  updatedAt: {},
  ts: "x",
  at: "x",
  status: {},
  kind: 4,
  severity: [],
  entries: "x",
  documents: "x",
  processes: 5,
  collections: "x",
  candidates: "x",
  state: 5,
  runs: "x",
  parameters: "x",
  messages: "x",
  outputs: "x",
  schedule: "x",
  recurrence: 3,
  windows: "x",
  locations: "x",
  entities: 5,
  timeline: {},
};
const LIST = [WRONG, null, "x", 5, { ...WRONG, id: "p1", name: "probe" }];
const OBJECT = {
  ...WRONG,
  apiKeys: "x",
  modelRouting: 5,
  tailor: "x",
  verification: null,
  worldModel: "x",
  notifications: [],
};

/** Store, local-storage key, and the hostile value it holds. */
const LOCAL = [
  ["macros", "corvanthe_halyx_recordings_v2", LIST],
  ["skills", "corvanthe_halyx_skills_v1", LIST],
  ["mission history", "corvanthe_halyx_mission_plan_history_v1", LIST],
  ["queue", "corvanthe_halyx_mission_queue_v1", LIST],
  ["routines", "corvanthe_halyx_routines_v1", LIST],
  ["schedules and watches", "corvanthe_halyx_scheduled_mission_jobs_v1", LIST],
  ["Live sessions", "corvanthe_halyx_live_sessions_v1", LIST],
  ["Tailor documents", "corvanthe_halyx_org_model_v1", OBJECT],
  ["Tailor candidates", "corvanthe_halyx_mission_candidates_v1", LIST],
  ["workspaces", "corvanthe_halyx_environments_v1", LIST],
  ["active workspace", "corvanthe_halyx_environment_active_v1", OBJECT],
  ["workspace audit", "corvanthe_halyx_environment_audit_v1", LIST],
  ["world model", "corvanthe_halyx_desktop_world_v1", OBJECT],
  ["procedural memory", "corvanthe_halyx_procedural_memory_v1", LIST],
  ["verdicts", "corvanthe_halyx_step_verdicts_v1", LIST],
  ["journal", "corvanthe_halyx_action_journal_v1", LIST],
  ["vault", "corvanthe_halyx_workspace_artifacts_v1", LIST],
  ["notifications", "corvanthe_halyx_notifications_v1", LIST],
  ["goal history", "corvanthe_halyx_mission_goal_history_v1", LIST],
  ["LLM usage", "corvanthe_halyx_llm_usage_daily_v1", OBJECT],
  ["system logs", "corvanthe_halyx_system_logs_v1", LIST],
  ["settings", "corvanthe_halyx_settings", OBJECT],
];

/** Store files the shell loads at start, with the same hostile records. */
const FILES = [
  ["skills.json", { skills: LIST }],
  ["verdicts.json", { verdicts: LIST }],
  ["macros.json", { recordings: LIST }],
  [
    "tailor.json",
    {
      corvanthe_halyx_org_model_v1: OBJECT,
      corvanthe_halyx_mission_candidates_v1: LIST,
    },
  ],
];

const stopped = (app) =>
  app.execute(
    "return [...document.querySelectorAll('[role=alert]')].map((a) => a.textContent).filter((t) => t.startsWith('This panel stopped'))",
  );
const blank = async (app) =>
  (await app.execute("return document.body.innerText.trim()")) === "";

describe("stores holding wrong-typed records", { skip: skipAll }, () => {
  let app;

  before(async () => {
    const dataHome = makeQuietDataHome();
    const appDir = path.join(dataHome, APP_DIR);
    mkdirSync(appDir, { recursive: true });
    for (const [file, value] of FILES)
      writeFileSync(path.join(appDir, file), JSON.stringify(value));
    app = await startApp({ dataHome });
    await passSplash(app);
    await app.execute(
      "for (const [key, value] of arguments[0]) localStorage.setItem(key, JSON.stringify(value)); location.reload();",
      [LOCAL.map(([, key, value]) => [key, value])],
    );
    await passSplash(app);
  });

  after(async () => {
    await app?.stop();
  });

  it("renders every tab and overlay over them", async () => {
    const results = {};
    const visit = async (name, show) => {
      await app.execute(show);
      await app.executeAsync(
        "const done = arguments[arguments.length - 1]; setTimeout(done, 800);",
      );
      results[name] = { blank: await blank(app), stopped: await stopped(app) };
      await picture(app, `store-probe-${name}`);
    };
    for (const tab of [
      "define",
      "schedule",
      "history",
      "macros",
      "skills",
      "insights",
    ])
      await visit(
        `tab-${tab}`,
        `document.querySelector('[data-tab=${tab}]').click()`,
      );
    await visit("settings", "document.querySelector('#open-settings').click()");
    for (const tab of ["Models", "Data & Alerts", "System Logs"])
      await visit(
        `settings-${tab}`,
        `[...document.querySelectorAll('[role=tab]')].find((t) => t.textContent.trim() === ${JSON.stringify(tab)})?.click()`,
      );
    await visit(
      "world-model",
      "document.querySelector('[title=\"World Model library\"]').click()",
    );
    await visit(
      "tailor",
      "document.querySelector('[title=\"Tailor\"]').click()",
    );
    await visit(
      "palette",
      "window.dispatchEvent(new KeyboardEvent('keydown', { key: 'k', ctrlKey: true }))",
    );
    writeFileSync(
      path.join(outputDir, "store-probe.json"),
      JSON.stringify(results, null, 2),
    );
    const failing = Object.entries(results).filter(
      ([, r]) => r.blank || r.stopped.length > 0,
    );
    assert.deepEqual(failing, []);
  });

  it("imports them through each panel's Import and a workspace restore, and every region still renders", async () => {
    const results = {};
    const choose = (selector, text) =>
      app.execute(
        `const input = document.querySelector(arguments[0]);
         if (!input) return false;
         const transfer = new DataTransfer();
         transfer.items.add(new File([arguments[1]], 'probe.json', { type: 'application/json' }));
         input.files = transfer.files;
         input.dispatchEvent(new Event('change', { bubbles: true }));
         return true;`,
        [selector, text],
      );
    const settle = () =>
      app.executeAsync(
        "const done = arguments[arguments.length - 1]; setTimeout(done, 800);",
      );
    const imports = [
      ["schedule", { schedules: LIST }],
      ["history", { entries: LIST }],
      ["skills", { skills: LIST }],
      ["macros", { recordings: LIST }],
    ];
    await app.execute(
      "document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))",
    );
    await app.execute("document.querySelector('[data-tab=define]').click()");
    for (const [tab, value] of imports) {
      await app.execute(`document.querySelector('[data-tab=${tab}]').click()`);
      await settle();
      const chosen = await choose(
        "aside input[type=file]",
        JSON.stringify(value),
      );
      await settle();
      results[`import-${tab}`] = {
        chosen,
        status: await app.execute(
          "return document.querySelector('aside [role=status]')?.textContent ?? ''",
        ),
        blank: await blank(app),
        stopped: await stopped(app),
      };
    }
    const text = (value) => JSON.stringify(value);
    const backup = {
      schema: "corvanthe-workspace-backup-v1",
      exportedAt: 1,
      sections: {
        recordings: text({ recordings: LIST }),
        skills: text({ skills: LIST }),
        missionHistory: text({ entries: LIST }),
        schedules: text({ schedules: LIST }),
        routines: text({ routines: LIST }),
        proceduralMemory: text(LIST),
        environments: text({ environments: LIST }),
        tailorOrgModel: text({ state: OBJECT }),
        tailorCandidates: text({ candidates: LIST }),
        verdicts: LIST,
        worldModel: OBJECT,
        settings: OBJECT,
      },
    };
    await app.execute("document.querySelector('#open-settings').click()");
    await app.execute(
      "[...document.querySelectorAll('[role=tab]')].find((t) => t.textContent.trim() === 'Data & Alerts')?.click()",
    );
    await settle();
    results.restore = {
      chosen: await choose("[data-testid=backup-file-input]", text(backup)),
    };
    await app.waitFor(
      "return /Restore (complete|finished with issues)/.test(document.querySelector('#workspace-backup')?.textContent ?? '')",
      15000,
    );
    results.restore.lines = await app.execute(
      "return document.querySelector('#workspace-backup [role=status]')?.innerText ?? ''",
    );
    results.restore.blank = await blank(app);
    results.restore.stopped = await stopped(app);
    await picture(app, "store-probe-restore");
    await app.execute(
      "document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))",
    );
    await app.execute(
      "document.querySelector('[role=dialog] [aria-label=Close]')?.click()",
    );
    for (const tab of [
      "define",
      "schedule",
      "history",
      "macros",
      "skills",
      "insights",
    ]) {
      await app.execute(`document.querySelector('[data-tab=${tab}]').click()`);
      await settle();
      results[`after-restore-${tab}`] = {
        blank: await blank(app),
        stopped: await stopped(app),
      };
    }
    for (const sub of [
      "Queue",
      "Routines",
      "Data",
      "Journal",
      "Alerts",
      "Memory",
      "Files",
    ]) {
      await app.execute(
        `[...document.querySelectorAll('aside [role=tab]')].find((t) => t.textContent.trim() === ${JSON.stringify(sub)})?.click()`,
      );
      await settle();
      results[`after-restore-insights-${sub}`] = {
        blank: await blank(app),
        stopped: await stopped(app),
      };
      await picture(app, `store-probe-insights-${sub}`);
    }
    await picture(app, "store-probe-after-restore");
    writeFileSync(
      path.join(outputDir, "store-probe-imports.json"),
      JSON.stringify(results, null, 2),
    );
    const failing = Object.entries(results).filter(
      ([, r]) => r.blank || r.stopped.length > 0,
    );
    assert.deepEqual(failing, []);
  });
});
