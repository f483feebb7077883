// A mission through the real app: a simulated browser tracked from the window list, a goal
// compiled by a scripted model, the run in the simulated desktop with its log, its artifacts and
// its verdicts, the Data Vault in the next compile's prompt, and a plan with a command step that
// waits for the user even with Auto approve on and then runs once; a compile the model fails
// shows its reason and still keeps the goal.

import assert from "node:assert/strict";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { startProviderFixture } from "../frontend/testing/providerFixture.mjs";
import {
  APP_DIR,
  PLANNING_PROMPT,
  RESEARCH_PROMPT,
  appBinary,
  clickButton,
  compileGoal,
  filesUnder,
  journal,
  makeScriptedModelHome,
  outputDir,
  passSplash,
  picture,
  promptOf,
  runStatus,
  sleep,
  startApp,
  typeGoal,
} from "./harness.mjs";

const CHAT = "POST /v1/chat/completions";
const REPORT_URL = "https://reports.example.test/q3";
const REPORT_TEXT =
  "Quarterly report\nGrand total $1,234.50\n" +
  "Region North: $512.25 across 14 orders\nRegion South: $722.25 across 19 orders\n" +
  "Prepared by the finance team for the quarterly review. Figures are final and audited; " +
  "late adjustments appear in the next report.";
const GOAL = "Open the Q3 report and save the totals";
const VERDICTS_KEY = "corvanthe_halyx_step_verdicts_v1";
const skipAll = existsSync(appBinary) ? false : `no app binary at ${appBinary}`;

const scenario = {
  windows: [
    {
      hwnd: 1001,
      class: "SimBrowserWindow",
      process: "simbrowser.exe",
      rect: [200, 120, 1280, 800],
      browser: {
        url: "about:newtab",
        product: "Sim Browser",
        page_delay_ms: 300,
        pages: {
          "about:newtab": { title: "New Tab" },
          [REPORT_URL]: { title: "Q3 Report", text: REPORT_TEXT },
        },
      },
    },
  ],
};

const BRIEF =
  "Open the report page in the tracked browser, wait for its title, read the page text and save a summary.";

const reportPlan = {
  id: "plan_1",
  goal: GOAL,
  chatId: "chat_e2e",
  phases: [
    {
      id: "phase_open",
      label: "Open the Q3 report",
      targetApplication: { type: "window_title", value: "Sim Browser" },
      failurePolicy: "abort",
      steps: [
        {
          id: "focus_browser",
          action: "focus",
          params: { windowId: "native_1001" },
        },
        {
          id: "go_report",
          action: "Navigate",
          params: {
            url: "https//reports.example.test/q3",
            windowId: "native_1001",
          },
        },
        {
          id: "wait_report",
          action: "wait_for",
          params: {
            postcondition: {
              kind: "window_title_contains",
              expected: "Q3 Report",
              stability: "high",
            },
            timeoutMs: 10000,
            windowId: "native_1001",
          },
        },
      ],
      // The phase reads the page it ends on.
      outputCapture: {
        method: "page_text",
        format: "text",
        storageKey: "open_report",
      },
    },
    {
      id: "phase_save",
      label: "Save the totals",
      targetApplication: { type: "window_title", value: "Sim Browser" },
      failurePolicy: "abort",
      steps: [
        {
          id: "save_summary",
          action: "save_artifact",
          params: {
            name: "q3_summary",
            content:
              "# Q3 summary\n\nTotal: {{open_report | number}}\n\n{{open_report}}",
          },
        },
      ],
    },
  ],
};

const shellPlan = {
  id: "plan_1",
  goal: "Say done in a terminal",
  chatId: "chat_e2e",
  phases: [
    {
      id: "phase_shell",
      label: "Say done",
      targetApplication: { type: "any_matching", value: "" },
      failurePolicy: "abort",
      steps: [
        { id: "say_done", action: "shell", params: { command: "echo done" } },
      ],
    },
  ],
};

describe("a mission end to end", { skip: skipAll }, () => {
  let app;
  let fixture;
  let dataHome;
  let shellJournal;

  before(async () => {
    fixture = await startProviderFixture({ cors: false });
    dataHome = makeScriptedModelHome(fixture);
    const scenarioFile = path.join(dataHome, "scenario.json");
    writeFileSync(scenarioFile, JSON.stringify(scenario));
    shellJournal = path.join(dataHome, "shell-journal.jsonl");
    app = await startApp({
      dataHome,
      env: {
        HALYX_SIM_SCENARIO: scenarioFile,
        HALYX_SIM_SHELL_JOURNAL: shellJournal,
      },
    });
    await passSplash(app);
  });

  after(async () => {
    await app?.stop();
    await fixture?.close();
  });

  it("tracks the browser, compiles the goal, runs it and keeps its artifacts and verdicts", async () => {
    // One reply of each for this compile and one for the next.
    fixture.rules(
      { match: RESEARCH_PROMPT, reply: BRIEF, times: 2 },
      { match: PLANNING_PROMPT, reply: JSON.stringify(reportPlan), times: 2 },
    );
    await app.waitFor(
      "return !!document.querySelector('li[data-window-id=native_1001]')",
      10000,
    );
    const row = await app.execute(
      "return document.querySelector('li[data-window-id=native_1001]').textContent",
    );
    assert.match(row, /simbrowser\.exe/);
    assert.equal(
      await clickButton(app, "li[data-window-id=native_1001]", "Track"),
      true,
    );
    await app.waitFor(
      "return [...document.querySelectorAll('li[data-window-id=native_1001] button')].some((b) => b.textContent.trim() === 'Stop')",
      5000,
    );

    await compileGoal(app, fixture, GOAL);
    await picture(app, "mission-compiled-plan");
    const dock = await app.execute(
      "return document.querySelector('[aria-label=\"Compiled Mission Plan\"]').innerText",
    );
    for (const text of [
      "Open the Q3 report",
      "Save the totals",
      "wait_report",
      "save_summary",
    ])
      assert.ok(dock.includes(text), `the dock shows ${text}:\n${dock}`);
    // The webview draws selects itself; in the light scheme their text would not show.
    assert.equal(
      await app.execute(
        "return getComputedStyle(document.querySelector('select[aria-label=\"Failure policy\"]')).colorScheme",
      ),
      "dark",
    );

    assert.equal(
      await clickButton(app, '[aria-label="Run controls"]', "Start"),
      true,
    );
    await app.waitFor(
      "return ['completed', 'failed'].includes(document.querySelector('[data-testid=run-status]')?.textContent)",
      30000,
    );
    // Open the engine log to read its lines as the frame shows them.
    await app.execute(
      "[...document.querySelectorAll('button')].find((b) => b.textContent.startsWith('system.log')).click()",
    );
    const lines = await app.execute(
      "return [...document.querySelectorAll('.font-mono.text-xs > div')].map((line) => line.textContent)",
    );
    writeFileSync(
      path.join(outputDir, "mission-engine-log.txt"),
      lines.join("\n"),
    );
    assert.equal(await runStatus(app), "completed", lines.join("\n"));
    const completed = lines.findIndex((line) =>
      line.includes("Workflow completed successfully."),
    );
    assert.ok(completed >= 0, lines.join("\n"));
    // The summary line comes right after the completion line.
    const productivity = (lines[completed + 1] ?? "").replace(
      /^\[[^\]]*\]\s*/,
      "",
    );
    assert.match(productivity, /^Capture productivity: 1 capture\(s\)/);
    assert.match(productivity, /1\/1 key\(s\) consumed downstream\.$/);

    const chats = fixture.requestsTo(CHAT);
    assert.equal(
      chats.length,
      2,
      chats
        .map(promptOf)
        .map((p) => p.slice(0, 80))
        .join("\n"),
    );
    assert.match(promptOf(chats[0]), RESEARCH_PROMPT);
    const planning = promptOf(chats[1]);
    for (const text of [
      "## Desktop Control State",
      "### Active Sessions (1)",
      "## [SCOUT_INTENTS]",
      "## Semantic session memory (PRD)",
    ])
      assert.ok(planning.includes(text), `the planning prompt holds ${text}`);

    const verdicts = JSON.parse(
      (await app.execute("return localStorage.getItem(arguments[0])", [
        VERDICTS_KEY,
      ])) ?? "[]",
    );
    const wait = verdicts.find((entry) => entry.stepId === "wait_report");
    assert.ok(wait, JSON.stringify(verdicts));
    assert.equal(wait.outcome, "pass");
    assert.equal(wait.checks[0].observed, 'title="Q3 Report - Sim Browser"');
    // Every compile gets a fresh plan id; the model's own "plan_1" names no folder.
    const planId = wait.planOrSkillId;
    assert.match(planId, /^plan_\d+_/);

    const files = filesUnder(path.join(dataHome, APP_DIR, "artifacts"));
    const summary = files.find(
      (file) => path.basename(file) === "q3_summary.md",
    );
    assert.ok(summary, files.join("\n"));
    const folder = path.dirname(summary);
    assert.equal(path.basename(folder), planId);
    assert.ok(
      existsSync(path.join(folder, "open_report.txt")),
      files.join("\n"),
    );
    assert.ok(
      readFileSync(path.join(folder, "open_report.txt"), "utf8").startsWith(
        "Quarterly report\nGrand total $1,234.50",
      ),
    );
    assert.ok(
      readFileSync(summary, "utf8").startsWith(
        "# Q3 summary\n\nTotal: 1234.50",
      ),
      readFileSync(summary, "utf8"),
    );

    await picture(app, "mission-run-completed");
  });

  it("offers the captured report from the Data Vault to the next compile", async () => {
    const earlier = fixture.requestsTo(CHAT).length;
    await compileGoal(app, fixture, GOAL);
    const planning = fixture
      .requestsTo(CHAT)
      .slice(earlier)
      .map(promptOf)
      .find((prompt) => PLANNING_PROMPT.test(prompt));
    assert.ok(
      planning,
      `${fixture.requests.map((r) => `${r.method} ${r.path} ${promptOf(r).slice(0, 60)}`).join("\n")}\n${await app.execute("return document.body.innerText")}`,
    );
    const line = planning
      .split("\n")
      .find((text) =>
        text.startsWith(
          '- `{{vault.open_report}}` — "Quarterly report Grand total $1,234.50',
        ),
      );
    assert.ok(line, planning);
    assert.ok(line.endsWith("(0h old)"), line);
  });

  it("shows a command step's exact text and runs it once, only when the user says so", async () => {
    fixture.reset();
    fixture.rules(
      { match: RESEARCH_PROMPT, reply: BRIEF },
      { match: PLANNING_PROMPT, reply: JSON.stringify(shellPlan) },
    );
    await compileGoal(app, fixture, "Say done in a terminal");
    assert.equal(
      await clickButton(app, '[aria-label="Run controls"]', "Start"),
      true,
    );
    await app.waitFor(
      "return !!document.querySelector('[data-pause-kind=shell_command]')",
      15000,
    );
    const card = await app.execute(
      `const card = document.querySelector('[data-pause-kind=shell_command]');
       return { title: card.getAttribute('aria-label'), command: card.querySelector('pre')?.textContent,
                text: card.innerText };`,
    );
    assert.equal(card.title, "Run this command?");
    assert.equal(card.command, "echo done");
    assert.match(card.text, /say_done/);

    // Auto approve passes other pauses after a short delay; a command still waits.
    await app.execute("document.querySelector('#auto-approve').click()");
    assert.equal(
      await app.execute(
        "return document.querySelector('#auto-approve').checked",
      ),
      true,
    );
    await sleep(1500);
    assert.equal(
      await app.execute(
        "return !!document.querySelector('[data-pause-kind=shell_command]')",
      ),
      true,
    );
    assert.equal(await runStatus(app), "approval_needed");
    const ran = () =>
      journal(shellJournal).filter(
        (record) =>
          record.kind === "interpreter" && record.values.includes("echo done"),
      );
    assert.equal(ran().length, 0);
    // The card is in view in the dock, which follows the run down the plan.
    const inView = await app.execute(
      `const card = document.querySelector('[data-pause-kind=shell_command]').getBoundingClientRect();
       const dock = document.querySelector('[aria-label="Compiled Mission Plan"]').getBoundingClientRect();
       return card.top >= dock.top && card.bottom <= dock.bottom;`,
    );
    assert.equal(inView, true);
    await picture(app, "mission-command-card");

    assert.equal(
      await clickButton(app, "[data-pause-kind=shell_command]", "Run command"),
      true,
    );
    await app.waitFor(
      "return ['completed', 'failed'].includes(document.querySelector('[data-testid=run-status]')?.textContent)",
      15000,
    );
    assert.equal(await runStatus(app), "completed");
    assert.deepEqual(
      ran().map((record) => record.values),
      [["/c", "echo done"]],
    );
    await app.execute("document.querySelector('#auto-approve').click()");
  });

  it("shows a failed compile's reason and still keeps the goal in the history", async () => {
    fixture.reset();
    fixture.rules({ match: /a prompt no compile sends/, reply: "unused" });
    const saved = () =>
      app.execute(
        "return /· (\\d+) saved/.exec(document.body.innerText)?.[1] ?? '0'",
      );
    const before = Number(await saved());
    await typeGoal(app, "Open the Q3 report and print it");
    assert.equal(await clickButton(app, "", "Compile Mission"), true);
    const failure = await app.waitFor(
      "return [...document.querySelectorAll('p')].map((p) => p.textContent).find((t) => t.startsWith('Compilation failed: '))",
      30000,
    );
    assert.match(
      failure,
      /^Compilation failed: .*HTTP 500.*no scripted reply for: Based on the following research, create a multi-window mission plan/,
    );
    assert.equal(Number(await saved()), before + 1);
  });
});
