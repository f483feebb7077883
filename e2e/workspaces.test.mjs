// Private Workspaces end to end: the app's page launches a workspace Chromium through the native
// command, reads its targets through the shell's loopback fetch and drives a page over the
// webview's own WebSocket, through the shell's DevTools gateway (a socket without the launch's
// secret is refused). Then the Workspaces panel: a workspace created and started from it, a
// compiled mission capturing a loopback page's headline into the workspace's saved context, and
// a download from that page landing in the workspace's own folder.

import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { createServer } from "node:http";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { startProviderFixture } from "../frontend/testing/providerFixture.mjs";

import {
  appBinary,
  clickButton,
  compileGoal,
  eventually,
  typeInto,
  filesUnder,
  freePort,
  makeScriptedModelHome,
  passSplash,
  picture,
  promptOf,
  runEnded,
  startApp,
  PLANNING_PROMPT,
  RESEARCH_PROMPT,
  elapsedNow,
} from "./harness.mjs";

const CHROMIUM = "/usr/bin/chromium";

/** Gone, or a zombie nobody waits for any more. */
function processGone(pid) {
  const stat = `/proc/${pid}/stat`;
  if (!existsSync(stat)) return true;
  try {
    return readFileSync(stat, "utf8").split(") ")[1]?.startsWith("Z") ?? true;
  } catch {
    return true;
  }
}

describe("a workspace browser driven from the page", () => {
  let app;
  let pid = 0;
  before(async () => {
    app = await startApp({ env: { HALYX_TEST_BROWSER_NO_SANDBOX: "1" } });
  });
  after(async () => {
    if (pid && !processGone(pid)) process.kill(pid, "SIGKILL");
    await app?.stop();
  });

  test("launches Chromium, lists its pages natively and evaluates over a WebSocket", async () => {
    assert.ok(existsSync(CHROMIUM), "Debian's chromium is installed");
    const port = await freePort();
    const result = await app.executeAsync(
      `const [port, done] = arguments;
      (async () => {
        const door = window.__HALYX_INTERNALS__;
        const environmentId = "env_e2e_devtools";
        await door.invoke("environment_create_root", { environmentId });
        const launched = await door.invoke("environment_launch_browser", {
          environmentId, browserPath: "${CHROMIUM}", cdpPort: port });
        let pages = [];
        for (let i = 0; i < 100 && pages.length === 0; i++) {
          try {
            const list = await door.invoke("cdp_http_get_json", {
              url: "http://127.0.0.1:" + port + "/json/list", timeoutMs: 2000 });
            pages = list.filter((t) => t.type === "page" && t.webSocketDebuggerUrl);
          } catch (error) {
            pages = [];
          }
          if (pages.length === 0) await new Promise((r) => setTimeout(r, 200));
        }
        if (pages.length === 0) return done({ pid: launched.pid, error: "no page target" });
        // The gateway answers only under the launch's secret, which its listed URLs carry.
        const bareUrl = pages[0].webSocketDebuggerUrl.replace(new RegExp("/[0-9a-f]{64}/"), "/");
        const bareOpened = await new Promise((resolve) => {
          const bare = new WebSocket(bareUrl);
          bare.onopen = () => { bare.close(); resolve(true); };
          bare.onerror = () => resolve(false);
          bare.onclose = () => resolve(false);
        });
        const socket = new WebSocket(pages[0].webSocketDebuggerUrl);
        await new Promise((resolve, reject) => {
          socket.onopen = resolve;
          socket.onerror = () => reject(new Error("CDP websocket error"));
        });
        const answer = await new Promise((resolve) => {
          socket.onmessage = (event) => resolve(JSON.parse(event.data));
          socket.send(JSON.stringify({ id: 1, method: "Runtime.evaluate",
            params: { expression: "1 + 1", returnByValue: true } }));
        });
        socket.close();
        await door.invoke("environment_stop_browser", { pid: launched.pid });
        done({ pid: launched.pid, id: answer.id, value: answer.result.result.value,
          secretInUrl: bareUrl !== pages[0].webSocketDebuggerUrl, bareOpened });
      })().catch((error) => done({ error: String(error) }));`,
      [port],
      60000,
    );
    pid = result.pid ?? 0;
    assert.deepEqual(
      {
        id: result.id,
        value: result.value,
        error: result.error,
        secretInUrl: result.secretInUrl,
        bareOpened: result.bareOpened,
      },
      {
        id: 1,
        value: 2,
        error: undefined,
        secretInUrl: true,
        bareOpened: false,
      },
    );
    const deadline = elapsedNow() + 10000;
    while (!processGone(pid) && elapsedNow() < deadline)
      await new Promise((r) => setTimeout(r, 100));
    assert.ok(processGone(pid), `browser ${pid} stopped`);
  });
});

const CHAT = "POST /v1/chat/completions";
const PANEL = '[aria-label="Private Workspace"]';
const ENVIRONMENTS_KEY = "corvanthe_halyx_environments_v1";
const HEADLINE = "Spring launch: 40% more reach";
const REPORT_CSV = "channel,reach\nsearch,120\nsocial,80\n";

/** The loopback site the workspace browser visits: a headline and a report to download. */
function startSite() {
  const server = createServer((request, response) => {
    if (request.url === "/report.csv") {
      response.writeHead(200, {
        "content-type": "text/csv",
        "content-disposition": 'attachment; filename="reach.csv"',
      });
      response.end(REPORT_CSV);
      return;
    }
    response.writeHead(200, { "content-type": "text/html" });
    response.end(
      `<title>Campaign</title><h1>${HEADLINE}</h1><a href="/report.csv">Get report</a>`,
    );
  });
  return new Promise((resolve) =>
    server.listen(0, "127.0.0.1", () =>
      resolve({ server, url: `http://127.0.0.1:${server.address().port}/` }),
    ),
  );
}

function plan(id, goal, environmentId, phases) {
  const executionTarget = { kind: "environment", environmentId };
  return {
    id,
    goal,
    chatId: "chat_e2e",
    executionTarget,
    phases: phases.map((phase) => ({
      targetApplication: { type: "any_matching", value: "" },
      failurePolicy: "abort",
      executionTarget,
      ...phase,
    })),
  };
}

const panelText = (app) =>
  app.execute(`return document.querySelector('${PANEL}')?.innerText ?? ""`);
/** Waits for a condition of the page; a time-out says what the panel showed. */
async function waitInPanel(app, script, timeoutMs) {
  try {
    await app.waitFor(script, timeoutMs);
  } catch (error) {
    throw new Error(
      `${error.message}\nthe panel showed:\n${await panelText(app)}`,
    );
  }
}
const cardScope = (id) => `${PANEL} li[data-environment-id="${id}"]`;

/** Starts the compiled plan and waits for its end; answers the run status. */
async function runPlan(app) {
  assert.equal(
    await clickButton(app, '[aria-label="Run controls"]', "Start"),
    true,
  );
  return runEnded(app, 60000);
}

describe(
  "the Workspaces panel with a real workspace browser",
  { skip: existsSync(appBinary) ? false : `no app binary at ${appBinary}` },
  () => {
    let app;
    let fixture;
    let site;
    let workspace;

    before(async () => {
      site = await startSite();
      fixture = await startProviderFixture({ cors: false });
      app = await startApp({
        dataHome: makeScriptedModelHome(fixture),
        env: { HALYX_TEST_BROWSER_NO_SANDBOX: "1" },
      });
      await passSplash(app);
    });

    after(async () => {
      const pid = workspace?.browserPid;
      await app?.stop();
      if (pid && !processGone(pid)) process.kill(pid, "SIGKILL");
      await fixture?.close();
      await new Promise((resolve) => site?.server.close(resolve));
    });

    test('creates "Marketing" with the detected Chromium and starts it to Ready', async () => {
      assert.equal(await clickButton(app, "", "Private Workspace"), true);
      await waitInPanel(
        app,
        `return [...document.querySelectorAll('${PANEL} button')].some((b) => b.textContent.trim() === 'New workspace' && !b.disabled)`,
        20000,
      );
      assert.match(await panelText(app), /Give an AI worker its own browser\./);
      assert.equal(await clickButton(app, PANEL, "New workspace"), true);
      const form = await app.execute(
        `const form = document.querySelector('form[aria-label="New Private Workspace"]');
       return { options: [...form.querySelectorAll('option')].map((o) => o.textContent),
                compute: form.querySelector('[data-testid=compute-line]').textContent };`,
      );
      assert.deepEqual(form.options, ["Chromium (detected)"]);
      // The probe may still be under way when the form opens; the line settles on its answer.
      await eventually(
        async () =>
          (await app.execute(
            "return document.querySelector('[data-testid=compute-line]')?.textContent ?? ''",
          )) ===
          "Compute Workspace — Experimental (probes passed; not selectable in this release)",
        10000,
        "the compute line with the probe's answer",
      );
      assert.match(form.compute, /^Compute Workspace — Experimental/);
      await typeInto(
        app,
        'input[aria-label="Name — e.g. Marketing"]',
        "Marketing",
      );
      await picture(app, "workspaces-new-form");
      assert.equal(
        await clickButton(
          app,
          'form[aria-label="New Private Workspace"]',
          "Create",
        ),
        true,
      );
      await waitInPanel(
        app,
        `return document.querySelector('${PANEL} [role=status]')?.textContent === 'Workspace "Marketing" created. Start it, then sign into the services it should use.'`,
        15000,
      );
      const records = JSON.parse(
        await app.execute("return localStorage.getItem(arguments[0])", [
          ENVIRONMENTS_KEY,
        ]),
      );
      assert.equal(records.length, 1);
      workspace = records[0];
      assert.equal(workspace.name, "Marketing");

      assert.equal(
        await clickButton(app, cardScope(workspace.environmentId), "Start"),
        true,
      );
      await waitInPanel(
        app,
        `return [...document.querySelectorAll('${cardScope(workspace.environmentId)} span')].some((s) => s.textContent === 'Ready')`,
        60000,
      );
      assert.match(
        await panelText(app),
        /"Marketing" is running in its own browser window\./,
      );
      workspace = JSON.parse(
        await app.execute("return localStorage.getItem(arguments[0])", [
          ENVIRONMENTS_KEY,
        ]),
      )[0];
      assert.ok(workspace.rootPath, JSON.stringify(workspace));
      await picture(app, "workspaces-ready");
    });

    test("a workspace mission saves the page's headline as context a later run can use", async () => {
      assert.ok(workspace, "the workspace of the test before");
      const capturePlan = plan(
        "plan_1",
        "Read the campaign headline",
        workspace.environmentId,
        [
          {
            id: "phase_read",
            label: "Read the headline",
            steps: [
              {
                id: "open_site",
                action: "navigate",
                params: { url: site.url },
              },
            ],
            outputCapture: {
              method: "page_text",
              format: "text",
              storageKey: "headline",
            },
          },
        ],
      );
      fixture.rules(
        {
          match: RESEARCH_PROMPT,
          reply:
            "Open the campaign page in the workspace and read its headline.",
          times: 1,
        },
        {
          match: PLANNING_PROMPT,
          reply: JSON.stringify(capturePlan),
          times: 1,
        },
      );
      await compileGoal(app, fixture, "Read the campaign headline");
      assert.equal(
        await runPlan(app),
        "completed",
        await app.execute("return document.body.innerText"),
      );

      // The card's details opened when it was created; they re-read what the run saved.
      const detailsOpen = await app.execute(
        `return !!document.querySelector('${PANEL} section[aria-label="Saved context"]')`,
      );
      if (!detailsOpen)
        assert.equal(
          await clickButton(app, cardScope(workspace.environmentId), "Details"),
          true,
        );
      await waitInPanel(
        app,
        `return document.querySelector('${PANEL} section[aria-label="Saved context"] h4')?.textContent === 'Saved context · 1 key(s)'`,
        15000,
      );
      const entry = await app.execute(
        `const row = document.querySelector('${PANEL} ul[aria-label="Context entries"] li');
       return { text: row.textContent, path: row.getAttribute('title') };`,
      );
      assert.match(entry.text, /^\{\{workspace\.headline\}\}text · \d+ chars/);
      assert.match(entry.path, /^files\/context\/[^/]+\/headline\.txt$/);
      const saved = path.join(workspace.rootPath, ...entry.path.split("/"));
      assert.ok(readFileSync(saved, "utf8").includes(HEADLINE), saved);
      await app.execute(
        `document.querySelector('${PANEL} section[aria-label="Saved context"]').scrollIntoView()`,
      );
      await picture(app, "workspaces-saved-context");
    });

    test("a download from the workspace page lands in the workspace's downloads folder", async () => {
      assert.ok(workspace, "the workspace of the first test");
      const downloadPlan = plan(
        "plan_2",
        "Download the reach report",
        workspace.environmentId,
        [
          {
            id: "phase_download",
            label: "Download the report",
            steps: [
              {
                id: "open_site",
                action: "navigate",
                params: { url: site.url },
              },
              {
                id: "get_report",
                action: "click",
                params: { target: "Get report" },
              },
            ],
          },
        ],
      );
      fixture.rules(
        {
          match: RESEARCH_PROMPT,
          reply:
            "Open the campaign page in the workspace and download its report.",
          times: 1,
        },
        {
          match: PLANNING_PROMPT,
          reply: JSON.stringify(downloadPlan),
          times: 1,
        },
      );
      const earlier = fixture.requestsTo(CHAT).length;
      await compileGoal(app, fixture, "Download the reach report");
      // The later run's planner is offered the headline the earlier run saved.
      const planning = fixture
        .requestsTo(CHAT)
        .slice(earlier)
        .map(promptOf)
        .find((prompt) => PLANNING_PROMPT.test(prompt));
      const offered = planning
        ?.split("\n")
        .find((line) => line.startsWith("- {{workspace.headline}} — "));
      assert.ok(offered?.includes(HEADLINE), planning);
      assert.equal(
        await runPlan(app),
        "completed",
        await app.execute("return document.body.innerText"),
      );
      const downloaded = path.join(
        workspace.rootPath,
        "downloads",
        "reach.csv",
      );
      await eventually(
        () =>
          existsSync(downloaded) &&
          readFileSync(downloaded, "utf8") === REPORT_CSV,
        15000,
        downloaded,
      );
      assert.deepEqual(
        filesUnder(path.join(workspace.rootPath, "downloads")).map((file) =>
          path.basename(file),
        ),
        ["reach.csv"],
      );
      // The details read the folder when they open: close and open them to list the download.
      assert.equal(
        await clickButton(app, cardScope(workspace.environmentId), "Details"),
        true,
      );
      assert.equal(
        await clickButton(app, cardScope(workspace.environmentId), "Details"),
        true,
      );
      await waitInPanel(
        app,
        `return [...document.querySelectorAll('${PANEL} ul[aria-label="Workspace files"] li')].some((li) => li.textContent.startsWith('downloads/reach.csv'))`,
        15000,
      );
      await app.execute(
        `document.querySelector('${PANEL} section[aria-label="Files"]').scrollIntoView()`,
      );
      await picture(app, "workspaces-download");
    });
  },
);
