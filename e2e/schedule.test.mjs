// A schedule through the real app: a job already due, put into local storage before a restart,
// runs when the app starts (the scheduler reconciles and ticks at start-up), types into the
// editor, and the System Logs name it.

import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { after, before, describe, it } from "node:test";
import {
  appBinary,
  invokeCommand,
  makeQuietDataHome,
  passSplash,
  picture,
  startApp,
} from "./harness.mjs";

const EDITOR = "native_65552";
const KEY = "corvanthe_halyx_scheduled_mission_jobs_v1";
const skipAll = existsSync(appBinary) ? false : `no app binary at ${appBinary}`;

const plan = {
  id: "plan_note",
  goal: "Type the morning note",
  chatId: "chat_schedule",
  phases: [
    {
      id: "phase_type",
      label: "Type",
      targetApplication: { type: "window_title", value: "Untitled - Editor" },
      failurePolicy: "abort",
      steps: [
        { id: "focus", action: "focus", params: { windowId: EDITOR } },
        {
          id: "type",
          action: "type",
          params: { windowId: EDITOR, text: "morning note" },
        },
      ],
    },
  ],
};

function dueJob(now) {
  return {
    schedule_id: "sched_e2e_morning",
    source_history_id: "hist_e2e",
    source_plan_id: plan.id,
    name: "Morning note",
    enabled: true,
    created_at: now - 120000,
    updated_at: now - 120000,
    timezone: "UTC",
    recurrence: {
      kind: "daily",
      time_of_day: "00:00",
      start_at: now - 86400000,
    },
    execution_options: { auto_start: true },
    skip_if_busy: true,
    next_run_at: now - 60000,
    last_status: "never_run",
    run_count: 0,
    snapshot_payload: { goal: plan.goal, plan, saved_at: now - 120000 },
  };
}

describe("a schedule due at start-up", { skip: skipAll }, () => {
  let app;
  let dataHome;

  before(async () => {
    // No welcome card over the logs.
    dataHome = makeQuietDataHome();
    app = await startApp({ dataHome });
    await passSplash(app);
  });

  after(async () => {
    await app?.stop();
  });

  it("runs once the app starts again and logs its start", async () => {
    await app.execute(
      "localStorage.setItem(arguments[0], JSON.stringify([arguments[1]]))",
      [KEY, dueJob(Date.now())],
    );
    await app.closeWindow();
    assert.deepEqual(await app.exited(10000), { code: 0, signal: null });
    // The window is gone; stopping also ends its WebDriver, which would keep the test process alive.
    await app.stop();

    app = await startApp({ dataHome });
    await app.waitFor(
      `return JSON.parse(localStorage.getItem(${JSON.stringify(KEY)}) ?? '[]')[0]?.run_count === 1`,
      30000,
    );
    await app.waitFor(
      "return document.querySelector('[data-testid=run-status]')?.textContent === 'completed'",
      30000,
    );
    const editor = await invokeCommand(app, "uia_post_state", { hwnd: 65552 });
    assert.equal(editor?.focused?.value, "morning note");
    const [job] = await app.execute(
      `return JSON.parse(localStorage.getItem(${JSON.stringify(KEY)}))`,
    );
    assert.equal(job.last_status, "completed");
    assert.ok(job.next_run_at > Date.now(), "the next occurrence lies ahead");

    await passSplash(app);
    await app.execute("document.querySelector('#open-settings').click()");
    await app.waitFor(
      "return !!document.querySelector('[data-settings-tab=system_logs]')",
      5000,
    );
    await app.execute(
      "document.querySelector('[data-settings-tab=system_logs]').click()",
    );
    await app.waitFor(
      "return [...document.querySelectorAll('#system-logs .system-log-entry')].some((entry) => entry.textContent.includes('Scheduled mission started: Morning note'))",
      5000,
    );
    await picture(app, "schedule-system-logs");
  });
});
