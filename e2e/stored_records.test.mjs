// Stored records read by type through the real app: skills.json holding the user's skill beside
// skills whose plans cannot run shows the good one in the Skills tab at the first start and after a
// restart, and leaves the file as it was; a backup whose schedule lacks its last status restores,
// and the Schedule tab shows it beside the user's own schedule, again after a restart.

import assert from "node:assert/strict";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { describe, it } from "node:test";
import {
  APP_DIR,
  appBinary,
  makeQuietDataHome,
  passSplash,
  picture,
  seededSkill,
  startApp,
} from "./harness.mjs";

const SCHEDULE_KEY = "corvanthe_halyx_scheduled_mission_jobs_v1";
const skipAll = existsSync(appBinary) ? false : `no app binary at ${appBinary}`;

const plan = (id) => ({
  id,
  goal: "Type hello",
  chatId: "chat_e2e",
  phases: [
    {
      id: "ph1",
      label: "Type",
      targetApplication: { type: "window_title", value: "Editor" },
      failurePolicy: "abort",
      steps: [
        {
          id: "s1",
          action: "type",
          params: { windowId: "native_65552", text: "hello" },
        },
      ],
    },
  ],
});

const stopLines = (app) =>
  app.execute(
    "return [...document.querySelectorAll('[role=alert]')].map((a) => a.textContent).filter((t) => t.startsWith('This panel stopped'))",
  );
const openTab = (app, tab) =>
  app.execute(`document.querySelector('[data-tab=${tab}]').click()`);

describe(
  "skills.json with a skill whose plan cannot run",
  { skip: skipAll },
  () => {
    const good = seededSkill({
      id: "skill_good",
      name: "Good weekly skill",
      plan: plan("plan_good"),
    });
    const bad = [
      {},
      { ...plan("p"), phases: "x" },
      { ...plan("p"), phases: [null] },
    ].map((badPlan, i) => ({
      ...good,
      id: `skill_bad_${i}`,
      name: `Broken skill ${i}`,
      plan: badPlan,
    }));

    it("lists the good skill at the first start and after a restart, and leaves the file as it was", async () => {
      const dataHome = makeQuietDataHome();
      const file = path.join(dataHome, APP_DIR, "skills.json");
      const written = JSON.stringify({ skills: [good, ...bad] });
      writeFileSync(file, written);
      for (const start of ["first", "restart"]) {
        const app = await startApp({ dataHome });
        try {
          await passSplash(app);
          await openTab(app, "skills");
          await app.waitFor(
            "return document.body.innerText.includes('Good weekly skill')",
            15000,
          );
          assert.deepEqual(await stopLines(app), []);
          const text = await app.execute("return document.body.innerText");
          assert.doesNotMatch(text, /Broken skill/);
          await picture(app, `stored-records-skills-${start}`);
        } finally {
          await app.stop();
        }
        assert.deepEqual(
          JSON.parse(readFileSync(file, "utf8")),
          JSON.parse(written),
        );
      }
    });
  },
);

describe(
  "a backup whose schedule has no last status",
  { skip: skipAll },
  () => {
    const at = 1_797_400_000_000;
    /** Every member a schedule must hold, and nothing more: no last status, no run options. */
    const restored = {
      schedule_id: "sched_restored",
      source_history_id: "hist_restored",
      source_plan_id: "plan_restored",
      name: "Restored weekly report",
      enabled: true,
      created_at: at,
      updated_at: at,
      timezone: "UTC",
      recurrence: { kind: "daily", time_of_day: "09:00", start_at: at },
      skip_if_busy: true,
      next_run_at: at + 86_400_000,
      run_count: 0,
      snapshot_payload: {
        goal: "Type hello",
        saved_at: at,
        plan: plan("plan_restored"),
      },
    };
    const own = {
      ...restored,
      schedule_id: "sched_own",
      name: "My own schedule",
      enabled: false,
      last_status: "never_run",
      execution_options: { auto_start: false },
    };

    it("restores it and the Schedule tab lists it beside the user's own, again after a restart", async () => {
      const dataHome = makeQuietDataHome();
      let app = await startApp({ dataHome });
      try {
        await passSplash(app);
        await app.execute(
          "localStorage.setItem(arguments[0], JSON.stringify([arguments[1]])); location.reload();",
          [SCHEDULE_KEY, own],
        );
        await passSplash(app);
        const backup = {
          schema: "corvanthe-workspace-backup-v1",
          exportedAt: at,
          sections: { schedules: JSON.stringify({ schedules: [restored] }) },
        };
        await app.execute("document.querySelector('#open-settings').click()");
        await app.execute(
          "[...document.querySelectorAll('[role=tab]')].find((t) => t.textContent.trim() === 'Data & Alerts').click()",
        );
        await app.waitFor(
          "return !!document.querySelector('[data-testid=backup-file-input]')",
          10000,
        );
        await app.execute(
          `const input = document.querySelector('[data-testid=backup-file-input]');
         const transfer = new DataTransfer();
         transfer.items.add(new File([arguments[0]], 'backup.json', { type: 'application/json' }));
         input.files = transfer.files;
         input.dispatchEvent(new Event('change', { bubbles: true }));`,
          [JSON.stringify(backup)],
        );
        await app.waitFor(
          "return /Restore complete/.test(document.querySelector('#workspace-backup')?.textContent ?? '')",
          15000,
        );
        const lines = await app.execute(
          "return document.querySelector('#workspace-backup [role=status]')?.innerText ?? ''",
        );
        assert.match(lines, /schedules — 1 schedule\(s\)/);
        await picture(app, "stored-records-restore");
        await app.execute(
          "document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))",
        );
        await app.execute(
          "document.querySelector('[role=dialog] [aria-label=Close]')?.click()",
        );
        for (const start of ["after-restore", "after-restart"]) {
          await openTab(app, "schedule");
          await app.waitFor(
            "return document.body.innerText.includes('Restored weekly report') && document.body.innerText.includes('My own schedule')",
            15000,
          );
          assert.deepEqual(await stopLines(app), []);
          await picture(app, `stored-records-schedule-${start}`);
          if (start === "after-restart") break;
          await app.stop();
          app = await startApp({ dataHome });
          await passSplash(app);
        }
      } finally {
        await app.stop();
      }
    });
  },
);
