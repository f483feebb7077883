// Whole-application test harness. e2e/run starts every *.test.mjs under one Xvfb display.
//
//   const app = await startApp({ env, dataHome });   // the real app, private XDG_DATA_HOME
//   const { app, fixture, dataHome } = await startScriptedApp();  // …with models routed to a fixture
//   await trackWindow(app, EDITOR_WINDOW);             // a simulated window tracked in Desktop Control
//   await app.execute("return document.title");       // WebDriver "execute/sync"
//   await app.executeAsync("const done = arguments[arguments.length - 1]; …");
//   await app.waitFor("return !!document.querySelector('#x')", 5000);
//   await app.switchToFrame(0);  await app.switchToFrame(null);   // into a sub-frame and back
//   await app.screenshot("name");                      // e2e/output/name.png
//   app.stderr();                                      // what the app wrote to stderr so far
//   await app.closeWindow();  await app.exited(5000);  // → exit code
//   await app.stop();                                  // always, in a finally/after hook
//
// The app is started by the harness (so its exit code and stderr are ours) with its inspector
// server on a free loopback port; WebKitWebDriver attaches to it with --target. Automation is
// allowed only because the test sets HALYX_TEST_AUTOMATION=1. The binary is $HALYX_APP, else
// build/corvanthe-halyx; benchmarks name another with `binary` (the bare-webview reference).

import { spawn } from "node:child_process";
import {
  existsSync,
  mkdtempSync,
  mkdirSync,
  readdirSync,
  readFileSync,
  writeFileSync,
} from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { startProviderFixture } from "../frontend/testing/providerFixture.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, "..");
export const outputDir = path.join(here, "output");
/** Where the app keeps its data under a data home. */
export const APP_DIR = "com.corvanthe.halyx";
/** The built frontend's manifest (chunk files by source) and the table of assets embedded in the app. */
export const assetManifestPath = path.join(
  repoRoot,
  "assets",
  ".vite",
  "manifest.json",
);
export const embeddedAssetsTablePath = path.join(
  repoRoot,
  "build",
  "generated",
  "assets",
  "embedded_assets_table.cpp",
);
export const appBinary = process.env.HALYX_APP
  ? path.resolve(process.env.HALYX_APP)
  : path.join(repoRoot, "build", "corvanthe-halyx");

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.unref();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Deadlines and elapsed times in the tests read the monotonic clock: the wall clock of a shared
// machine may be stepped while a test waits, which ended a 10 s wait after 2 s.
export const elapsedNow = () => performance.now();

// Bounded wait for a condition checked in this process.
export async function eventually(check, timeoutMs, what) {
  const deadline = elapsedNow() + timeoutMs;
  while (elapsedNow() < deadline) {
    const value = check();
    if (value) return value;
    await sleep(100);
  }
  throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}`);
}

// Every regular file below a folder, at any depth; none when the folder is missing. The app's
// home also holds sockets and fifos (the accessibility bus) and links, which a test must not
// open or follow, and entries that vanish while it is walked.
export function filesUnder(dir) {
  let entries;
  try {
    entries = readdirSync(dir, { withFileTypes: true });
  } catch (error) {
    if (error.code === "ENOENT" || error.code === "ENOTDIR") return [];
    throw error;
  }
  return entries.flatMap((entry) => {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) return filesUnder(full);
    return entry.isFile() ? [full] : [];
  });
}

// The texts of the regular files below a folder, as [file, text]; a file the running app
// removes between the listing and the read is skipped, as if it had not been listed.
export function textsUnder(dir, encoding = "latin1") {
  return filesUnder(dir).flatMap((file) => {
    try {
      return [[file, readFileSync(file, encoding)]];
    } catch (error) {
      if (error.code === "ENOENT") return [];
      throw error;
    }
  });
}

// The records of a JSON-lines journal, such as the simulated shell's ($HALYX_SIM_SHELL_JOURNAL).
export function journal(file) {
  if (!existsSync(file)) return [];
  return readFileSync(file, "utf8")
    .split("\n")
    .filter(Boolean)
    .map((line) => JSON.parse(line));
}

/** The list under `key` of a JSON store file; empty while the file is missing or half written. */
export function storedList(file, key) {
  try {
    return JSON.parse(readFileSync(file, "utf8"))[key] ?? [];
  } catch {
    return []; // missing, or caught between two writes
  }
}

// The simulated shell's "open" records once there is one: what reached the default opener.
export const openRecords = (file) =>
  eventually(
    () => {
      const records = journal(file).filter((r) => r.kind === "open");
      return records.length > 0 && records;
    },
    10000,
    "the opener's record",
  );

export function makeDataHome() {
  return mkdtempSync(path.join(tmpdir(), "halyx-e2e-"));
}

/** A data home with the guided tour off, so that it stays out of the way of the page's buttons. */
export function makeQuietDataHome() {
  const dataHome = makeDataHome();
  const appDir = path.join(dataHome, APP_DIR);
  mkdirSync(appDir, { recursive: true, mode: 0o700 });
  writeFileSync(
    path.join(appDir, "onboarding.json"),
    JSON.stringify({
      corvanthe_halyx_onboarding_v1: { enabled: false, welcomeSeen: true },
    }),
  );
  return dataHome;
}

/** A quiet data home whose settings route every model task to the scripted provider fixture. */
export function makeScriptedModelHome(fixture) {
  const dataHome = makeQuietDataHome();
  const appDir = path.join(dataHome, APP_DIR);
  const routed = {
    planning: "compat/scripted",
    reasoning: "compat/scripted",
    vision: "compat/scripted",
  };
  writeFileSync(
    path.join(appDir, "settings.json"),
    JSON.stringify({
      corvanthe_halyx_settings: {
        openAiCompatible: { baseUrl: fixture.url("/v1"), models: ["scripted"] },
        modelRouting: routed,
      },
    }),
  );
  return dataHome;
}

/**
 * A scripted provider fixture and the app started over a data home routed to it, past the splash.
 * With `withHome` the app also gets a private $HOME inside the data home (its Downloads folder).
 * The caller stops both: `await stop()` (or `await app.stop(); await fixture.close();`).
 */
export async function startScriptedApp({ withHome = false } = {}) {
  const fixture = await startProviderFixture({ cors: false });
  const dataHome = makeScriptedModelHome(fixture);
  const home = withHome ? path.join(dataHome, "home") : undefined;
  if (home) mkdirSync(home, { recursive: true });
  let app;
  try {
    app = await startApp({ dataHome, env: home ? { HOME: home } : {} });
    await passSplash(app);
  } catch (error) {
    await app?.stop();
    await fixture.close();
    throw error;
  }
  const stop = async () => {
    await app.stop();
    await fixture.close();
  };
  return { app, fixture, dataHome, home, stop };
}

/** A saved skill of `plan` as skills.json holds it: never run, every step a baseline success. */
export function seededSkill({ id, name, plan }) {
  const at = 1700000000000;
  return {
    schemaVersion: 2,
    id,
    name,
    createdAt: at,
    updatedAt: at,
    plan,
    parameters: [],
    provenance: plan.phases.flatMap((phase) =>
      phase.steps.map((step) => ({
        stepId: step.id,
        phaseId: phase.id,
        baselineSuccess: true,
        baselineVerdict: "unverifiable",
      })),
    ),
    baselineTrace: {
      planId: plan.id,
      runId: "run_baseline",
      startedAt: at,
      finishedAt: at + 1000,
      outcome: "completed",
      steps: [],
      captureStats: {
        attempted: 0,
        byKind: {},
        charsGathered: 0,
        keysStored: [],
        keysConsumed: [],
      },
    },
    versions: [],
    stats: {
      runs: 0,
      deterministicSteps: 0,
      totalSteps: 0,
      repairs: 0,
      successfulRuns: 0,
      verifiedRuns: 0,
      llmTokens: 0,
    },
    distilledFromPlanId: plan.id,
    verificationPolicy: "lenient",
  };
}

/** The simulated desktop's editor window. */
export const EDITOR_WINDOW = "native_65552";

/** Tracks a window of the desktop list: waits for its row, presses Track and waits until it offers Stop. */
export async function trackWindow(app, windowId) {
  const row = `li[data-window-id=${windowId}]`;
  await app.waitFor(`return !!document.querySelector('${row}')`, 10000);
  if (!(await clickButton(app, row, "Track")))
    throw new Error(`no enabled Track button for ${windowId}`);
  await app.waitFor(
    `return [...document.querySelectorAll('${row} button')].some((b) => b.textContent.trim() === 'Stop')`,
    5000,
  );
}

/** The element's box in the page's viewport ({left, top, right, bottom}), or null when it is absent. */
export const rectOf = (app, selector) =>
  app.execute(
    `const e = document.querySelector(arguments[0]); if (!e) return null;
     const r = e.getBoundingClientRect(); return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };`,
    [selector],
  );

/** Whether two such boxes share any area. */
export const overlaps = (a, b) =>
  a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

/** A picture once the page has painted what the last step drew. */
export async function picture(app, name) {
  await app.executeAsync(
    "const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 300)));",
  );
  return app.screenshot(name);
}

/** Puts `text` into the Define tab's goal box as typing would. */
export const typeGoal = (app, text) =>
  app.execute(
    `const input = document.querySelector('#goal-input');
     const setter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set;
     setter.call(input, arguments[0]);
     input.dispatchEvent(new Event('input', { bubbles: true }));`,
    [text],
  );

/** Sets a React-controlled input's or text area's value as typing would. */
export const typeInto = (app, selector, text) =>
  app.execute(
    `const field = document.querySelector(arguments[0]);
     const proto = field instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
     Object.getOwnPropertyDescriptor(proto, "value").set.call(field, arguments[1]);
     field.dispatchEvent(new Event("input", { bubbles: true }));`,
    [selector, text],
  );

/** A plan of one step that needs no window, so every run of it ends in a moment. */
export const oneStepNotePlan = (id, goal) => ({
  id,
  goal,
  chatId: "chat_e2e",
  phases: [
    {
      id: "phase_note",
      label: "Write the note",
      targetApplication: { type: "any_matching", value: "" },
      failurePolicy: "abort",
      steps: [
        {
          id: "save_note",
          action: "save_artifact",
          params: { name: "status_note", content: "# Status\n\nAll on track." },
        },
      ],
    },
  ],
});

/** Opens the command palette as Ctrl+K does. */
export const openPalette = (app) =>
  app.execute(
    "window.dispatchEvent(new KeyboardEvent('keydown', { key: 'k', ctrlKey: true, bubbles: true }));",
  );

const PALETTE_ROW = `[...document.querySelectorAll('[role=option] button')].find((b) =>
  [...b.querySelectorAll('span')].some((span) => span.textContent === arguments[0]))`;

/** Opens the palette, types `title` into its search and waits for the row of that title; false when none comes. */
export async function findInPalette(app, title, timeoutMs = 5000) {
  await openPalette(app);
  await app.waitFor(
    "return !!document.querySelector('input[aria-label=\"Search commands\"]')",
    5000,
  );
  await typeInto(app, 'input[aria-label="Search commands"]', title);
  try {
    await app.waitFor(
      `return !!${PALETTE_ROW.replaceAll("arguments[0]", JSON.stringify(title))}`,
      timeoutMs,
    );
    return true;
  } catch {
    return false;
  }
}

/** Runs the palette entry of that title; answers whether it was there. */
export async function runFromPalette(app, title) {
  if (!(await findInPalette(app, title))) return false;
  return app.execute(`const row = ${PALETTE_ROW}; row.click(); return true;`, [
    title,
  ]);
}

/** The plan dock's run status ("idle", "running", "completed", …). */
export const runStatus = (app) =>
  app.execute(
    "return document.querySelector('[data-testid=run-status]')?.textContent ?? ''",
  );

/** Waits until the dock's run has completed or failed; answers which. */
export async function runEnded(app, timeoutMs) {
  await app.waitFor(
    "return ['completed', 'failed'].includes(document.querySelector('[data-testid=run-status]')?.textContent)",
    timeoutMs,
  );
  return runStatus(app);
}

/**
 * The app with a scripted model on the simulated desktop of `scenario`, 1400 × 900, past the
 * splash, with the windows `hwnds` tracked in that order (the last is the most recently used).
 */
export async function startScenarioApp(fixture, scenario, hwnds) {
  const dataHome = makeScriptedModelHome(fixture);
  const scenarioFile = path.join(dataHome, "scenario.json");
  writeFileSync(scenarioFile, JSON.stringify(scenario));
  const app = await startApp({
    dataHome,
    env: { HALYX_SIM_SCENARIO: scenarioFile },
  });
  await app.setWindowRect({ width: 1400, height: 900 });
  await passSplash(app);
  for (const hwnd of hwnds) await trackWindow(app, `native_${hwnd}`);
  return app;
}

/** A simulated editor window whose one multi-line field holds `value` and has the focus. */
export const simEditorWindow = (hwnd, title, value, rect) => ({
  hwnd,
  title,
  class: "EditorWindow",
  process: "editor.exe",
  rect,
  elements: [
    {
      type: "edit",
      id: "textArea",
      name: "Text editor",
      rect: [0, 40, rect[2], rect[3] - 40],
      clickable: [rect[2] / 2, rect[3] / 2],
      value,
      multiline: true,
    },
  ],
  focused: "textArea",
});

const LOG_PANEL = "div.overflow-y-auto.font-mono.text-xs";

/** The engine's log lines as the frame shows them, without their time of day; kept in output/<name>.txt. */
export async function logLines(app, name) {
  await app.execute(
    `if (!document.querySelector(arguments[0]))
       [...document.querySelectorAll('button')].find((b) => b.textContent.startsWith('system.log')).click();`,
    [LOG_PANEL],
  );
  const lines = await app.execute(
    "return [...document.querySelectorAll(arguments[0] + ' > div')].map((line) => line.textContent)",
    [LOG_PANEL],
  );
  writeFileSync(path.join(outputDir, `${name}.txt`), lines.join("\n"));
  return lines.map((line) => line.replace(/^\[[^\]]*\]\s*/, ""));
}

/** The Define tab's Live Mode panel. */
export const LIVE_PANEL = '[aria-label="Live Mode panel"]';

/** Switches the Define tab to Live and starts a session on the tracked window: waits for its first line. */
export async function startLiveSession(app) {
  if (!(await clickButton(app, '[aria-label="Define mode"]', "Live")))
    throw new Error("no enabled Live mode button");
  await app.waitFor(`return !!document.querySelector('${LIVE_PANEL}')`, 5000);
  if (!(await clickButton(app, LIVE_PANEL, "Start Live Session")))
    throw new Error("no enabled Start Live Session button");
  await app.waitFor(
    `return document.querySelector('${LIVE_PANEL} [role=log]')?.innerText.includes('Live session started.')`,
    10000,
  );
}

/** Types a Live command and waits until Send is enabled for it. */
export async function typeLiveCommand(app, text) {
  await typeInto(app, 'textarea[aria-label="Live command"]', text);
  await app.waitFor(
    `return [...document.querySelectorAll('${LIVE_PANEL} button')].some((b) => b.textContent.trim() === 'Send' && !b.disabled)`,
    5000,
  );
}

/** Clicks the enabled button labelled `label` under `scope` (a selector, "" for the page); false when none. */
/** Opens the settings dialog on its tab `tab` (a `data-settings-tab` value). */
export const openSettingsTab = (app, tab) =>
  app.execute(
    `document.querySelector('#open-settings').click();
     setTimeout(() => document.querySelector('[data-settings-tab="' + arguments[0] + '"]')?.click(), 50);
     return true;`,
    [tab],
  );

export const clickButton = (app, scope, label) =>
  app.execute(
    `const button = [...document.querySelectorAll(arguments[0] + ' button')].find((b) => b.textContent.trim() === arguments[1]);
     if (!button || button.disabled) return false;
     button.click();
     return true;`,
    [scope, label],
  );

/** The prompt text of a provider fixture's chat request: every message's text, in order. */
export const promptOf = (request) =>
  (request.json?.messages ?? [])
    .flatMap((message) =>
      typeof message.content === "string"
        ? [message.content]
        : (Array.isArray(message.content) ? message.content : [])
            .map((part) => part?.text)
            .filter((text) => typeof text === "string"),
    )
    .join("\n");

/** Drops a folder or file on the app's window through the shell's test drop road. */
export const dropOnWindow = (app, target) =>
  app.execute(
    `window.webkit.messageHandlers.halyxTestDrop.postMessage(JSON.stringify({
       type: 'drop', uriList: arguments[0], x: 5, y: 5 })); return true;`,
    [`file://${encodeURI(target)}\r\n`],
  );

/** A native command through the page's door; a failure answers `{ error }`. */
export const invokeCommand = (app, command, args) =>
  app.executeAsync(
    `const done = arguments[arguments.length - 1];
     window.__HALYX_INTERNALS__.invoke(arguments[0], arguments[1]).then(done, (e) => done({ error: String(e) }));`,
    [command, args],
  );

// What the scripted model tells the two mission-compile calls apart by.
export const RESEARCH_PROMPT = /You are briefing a UI-automation agent/;
export const PLANNING_PROMPT = /create a multi-window mission plan/;

/**
 * Types the goal, presses Compile Mission and waits until the fixture was asked for a plan and the
 * compiled plan shows its Start control.
 */
export async function compileGoal(app, fixture, goal) {
  const planningCalls = () =>
    fixture
      .requestsTo("POST /v1/chat/completions")
      .filter((r) => PLANNING_PROMPT.test(promptOf(r))).length;
  const before = planningCalls();
  await typeGoal(app, goal);
  await app.waitFor(
    "return [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Compile Mission' && !b.disabled)",
    5000,
  );
  if (!(await clickButton(app, "", "Compile Mission")))
    throw new Error("no enabled Compile Mission button");
  await eventually(() => planningCalls() > before, 30000, "the planning call");
  await app.waitFor(
    "return !document.querySelector('[data-compiling=true]') && [...document.querySelectorAll('[aria-label=\"Run controls\"] button')].some((b) => b.textContent.trim() === 'Start')",
    30000,
  );
}

async function until(check, timeoutMs, what) {
  const deadline = elapsedNow() + timeoutMs;
  let lastError;
  while (elapsedNow() < deadline) {
    try {
      const value = await check();
      if (value) return value;
    } catch (error) {
      lastError = error;
    }
    await sleep(100);
  }
  throw new Error(
    `timed out after ${timeoutMs} ms waiting for ${what}${lastError ? `: ${lastError.message}` : ""}`,
  );
}

async function request(method, url, body, timeoutMs = 30000) {
  const response = await fetch(url, {
    method,
    headers: body === undefined ? {} : { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(timeoutMs),
  });
  const json = await response.json();
  if (!response.ok)
    throw new Error(
      `${method} ${url}: ${response.status} ${JSON.stringify(json.value ?? json)}`,
    );
  return json.value;
}

function readProc(pid, file) {
  try {
    return readFileSync(`/proc/${pid}/${file}`, "utf8");
  } catch {
    return "";
  }
}

// The app and every process under it (the web, network and other WebKit processes), each with its
// state and the kernel function it waits in: what tells a dead page from a stalled one.
export function processTree(rootPid) {
  const parents = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    const stat = readProc(entry, "stat");
    const close = stat.lastIndexOf(")");
    if (close < 0) continue;
    const [state, ppid] = stat.slice(close + 2).split(" ");
    parents.set(Number(entry), {
      ppid: Number(ppid),
      state,
      name: stat.slice(stat.indexOf("(") + 1, close),
    });
  }
  const tree = [];
  const walk = (pid, depth) => {
    const info = parents.get(pid);
    if (!info) return;
    tree.push({
      pid,
      depth,
      name: info.name,
      state: info.state,
      wchan: readProc(pid, "wchan") || "-",
    });
    for (const [child, other] of parents)
      if (other.ppid === pid) walk(child, depth + 1);
  };
  walk(rootPid, 0);
  return tree;
}

export function describeProcesses(tree) {
  return tree
    .map(
      (p) =>
        `${"  ".repeat(p.depth)}${p.pid} ${p.name} state ${p.state} waiting in ${p.wchan}`,
    )
    .join("\n");
}

// Spawns the app without a driver, for exit and start-up checks.
export function spawnApp({
  env = {},
  dataHome = makeDataHome(),
  unsetDisplay = false,
  binary = appBinary,
} = {}) {
  const childEnv = { ...process.env, XDG_DATA_HOME: dataHome, ...env };
  if (unsetDisplay) {
    delete childEnv.DISPLAY;
    delete childEnv.WAYLAND_DISPLAY;
  }
  const child = spawn(binary, [], {
    env: childEnv,
    stdio: ["ignore", "pipe", "pipe"],
  });
  let stderr = "";
  let stdout = "";
  child.stderr.on("data", (chunk) => (stderr += chunk));
  child.stdout.on("data", (chunk) => (stdout += chunk));
  const exit = new Promise((resolve) =>
    child.on("exit", (code, signal) => resolve({ code, signal })),
  );
  return {
    child,
    dataHome,
    stderr: () => stderr,
    stdout: () => stdout,
    exited: async (timeoutMs = 10000) => {
      const timer = sleep(timeoutMs).then(() => null);
      return Promise.race([exit, timer]);
    },
    kill: () => {
      if (child.exitCode === null && child.signalCode === null)
        child.kill("SIGKILL");
    },
  };
}

export async function startApp({
  env = {},
  dataHome = makeDataHome(),
  binary = appBinary,
} = {}) {
  mkdirSync(outputDir, { recursive: true });
  const inspectorPort = await freePort();
  const driverPort = await freePort();
  const app = spawnApp({
    binary,
    dataHome,
    env: {
      HALYX_TEST_AUTOMATION: "1",
      WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspectorPort}`,
      ...env,
    },
  });
  const driver = spawn(
    "WebKitWebDriver",
    [`--port=${driverPort}`, `--target=127.0.0.1:${inspectorPort}`],
    {
      stdio: ["ignore", "pipe", "pipe"],
    },
  );
  let driverLog = "";
  driver.stdout.on("data", (chunk) => (driverLog += chunk));
  driver.stderr.on("data", (chunk) => (driverLog += chunk));
  const base = `http://127.0.0.1:${driverPort}`;
  let session;
  const stop = async () => {
    if (session)
      await request(
        "DELETE",
        `${base}/session/${session}`,
        undefined,
        5000,
      ).catch(() => {});
    session = undefined;
    driver.kill("SIGKILL");
    app.kill();
    writeFileSync(
      path.join(outputDir, `app-${app.child.pid}.log`),
      `${app.stderr()}\n-- driver --\n${driverLog}`,
    );
  };
  try {
    await until(
      async () =>
        (await request("GET", `${base}/status`, undefined, 2000))?.ready,
      15000,
      "the driver",
    );
    const created = await until(
      async () =>
        request(
          "POST",
          `${base}/session`,
          {
            capabilities: {
              alwaysMatch: {
                "webkitgtk:browserOptions": {
                  targetAddress: "127.0.0.1",
                  targetPort: inspectorPort,
                },
              },
            },
          },
          10000,
        ),
      20000,
      "a driver session",
    );
    session = created.sessionId;
  } catch (error) {
    await stop();
    throw new Error(
      `${error.message}\napp stderr:\n${app.stderr()}\ndriver:\n${driverLog}`,
    );
  }
  const url = (suffix) => `${base}/session/${session}${suffix}`;
  const processesAtStart = processTree(app.child.pid);
  // A lost page or session says which of the app's processes went away or what they wait in.
  const call = (method, suffix, body, timeoutMs) =>
    request(method, url(suffix), body, timeoutMs).catch((error) => {
      if (!/session|abort|timeout/i.test(error.message)) throw error;
      throw new Error(
        `${error.message}\nprocesses at session start:\n${describeProcesses(processesAtStart)}` +
          `\nprocesses now:\n${describeProcesses(processTree(app.child.pid)) || "(the app has exited)"}` +
          `\napp stderr:\n${app.stderr()}\ndriver:\n${driverLog}`,
      );
    });
  const handle = {
    dataHome,
    process: app.child,
    stderr: app.stderr,
    driverLog: () => driverLog,
    execute: (script, args = []) =>
      call("POST", "/execute/sync", { script, args }),
    // The driver ends a script at its own script timeout (30 s unless set), so that is set first.
    executeAsync: async (script, args = [], timeoutMs = 30000) => {
      await call("POST", "/timeouts", { script: timeoutMs });
      return call("POST", "/execute/async", { script, args }, timeoutMs + 5000);
    },
    // A click through the driver's input, as a user's: unlike a script's click() it carries the
    // user gesture that some page features (the screen capture picker) require.
    click: async (selector) => {
      const found = await call("POST", "/element", {
        using: "css selector",
        value: selector,
      });
      await call("POST", `/element/${Object.values(found)[0]}/click`, {});
    },
    // A press of the pointer as a hand makes it: the pointer travels onto the element's centre in
    // a few moves (the page sees it enter what it crosses), then presses and releases there.
    pointerClick: async (selector) => {
      const [x, y] = await call("POST", "/execute/sync", {
        script: `const r = document.querySelector(arguments[0]).getBoundingClientRect();
                 return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];`,
        args: [selector],
      });
      await call("POST", "/actions", {
        actions: [
          {
            type: "pointer",
            id: "hand",
            parameters: { pointerType: "mouse" },
            actions: [
              { type: "pointerMove", origin: "viewport", x, y, duration: 250 },
              { type: "pointerDown", button: 0 },
              { type: "pause", duration: 60 },
              { type: "pointerUp", button: 0 },
            ],
          },
        ],
      });
      await call("DELETE", "/actions");
    },
    navigate: (to) => call("POST", "/url", { url: to }),
    // The window's outer size, as a user would drag it: { width, height }.
    setWindowRect: (rect) => call("POST", "/window/rect", rect),
    // Later commands run in the page's frame number `index`, or in the top frame for null.
    switchToFrame: (index) => call("POST", "/frame", { id: index }),
    currentUrl: () => call("GET", "/url"),
    title: () => call("GET", "/title"),
    waitFor: (script, timeoutMs = 10000) =>
      until(
        () => call("POST", "/execute/sync", { script, args: [] }),
        timeoutMs,
        script,
      ),
    // The app paints without compositing where GL is software (as here), and then the page sends
    // no frame while nothing on it changes; the driver's screenshot waits for the next frame. A
    // one-pixel mark in a corner changes on every animation frame while the screenshot is taken.
    screenshot: async (name) => {
      await call("POST", "/execute/sync", {
        script: startPaintTicker,
        args: [],
      });
      const png = await call("GET", "/screenshot").finally(() =>
        call("POST", "/execute/sync", {
          script: stopPaintTicker,
          args: [],
        }).catch(() => {}),
      );
      const file = path.join(outputDir, `${name}.png`);
      writeFileSync(file, Buffer.from(png, "base64"));
      return file;
    },
    // Asks the page to close the window as a user would (the webview's close request).
    closeWindow: () => request("DELETE", url("/window")).catch(() => {}),
    exited: app.exited,
    stop,
  };
  return handle;
}

const startPaintTicker = `
  window.__halyxPaintTicker?.stop();
  const mark = document.createElement("div");
  mark.style.cssText = "position:fixed;right:0;bottom:0;width:1px;height:1px;pointer-events:none;z-index:2147483647";
  document.documentElement.appendChild(mark);
  let frame = 0;
  let count = 0;
  const step = () => {
    mark.style.backgroundColor = count++ % 2 ? "rgba(0,0,0,0.01)" : "rgba(0,0,0,0.02)";
    frame = requestAnimationFrame(step);
  };
  window.__halyxPaintTicker = { stop() { cancelAnimationFrame(frame); mark.remove(); delete window.__halyxPaintTicker; } };
  step();`;
const stopPaintTicker = "window.__halyxPaintTicker?.stop();";

const SPLASH = '[aria-label^="Loading screen"]';

// Past the splash (a click skips it; a restart may come up without one) to the painted frame.
export async function passSplash(app) {
  await app.waitFor(
    `return !!document.querySelector('${SPLASH}') || document.querySelector('[data-ready=ready]') !== null`,
    20000,
  );
  await app.execute(`document.querySelector('${SPLASH}')?.click()`);
  await app.waitFor(
    "return document.querySelector('[data-ready=ready]') !== null",
    10000,
  );
}

// A fresh data home greets with the welcome card; "Show me around" starts the guided tour.
export async function startTour(app) {
  await app.waitFor(
    "return !!document.querySelector('#onboarding-welcome')",
    10000,
  );
  await app.execute(
    "[...document.querySelectorAll('#onboarding-welcome button')].find((b) => b.textContent === 'Show me around').click()",
  );
}

/** What the simulated mail's status line reads ("Ready", "Message sent", "Message deleted"). */
export async function mailStatus(app) {
  const probe = await invokeCommand(app, "probe_ui_element", {
    hwnd: 65584,
    locator: { automationId: "status" },
  });
  return probe?.matchedName;
}

/** The text of the approval dialog on screen, "" when none is. */
export const dialogText = (app) =>
  app.execute(
    "return document.querySelector('[role=alertdialog]')?.innerText ?? ''",
  );

/** The answers of an approval just shown wait a second; this clicks `label` once they are live. */
export async function clickWhenLive(app, label) {
  await app.waitFor(
    `return [...document.querySelectorAll('[role=alertdialog] button')].some((b) => b.textContent.trim() === ${JSON.stringify(label)} && !b.disabled && b.getAttribute('aria-disabled') !== 'true')`,
    5000,
  );
  if (!(await clickButton(app, "[role=alertdialog]", label)))
    throw new Error(`no enabled ${label} in the approval dialog`);
}

/**
 * Clicks the checkbox `selector` names and makes sure the click flipped it. Under load WebKit now
 * and then dispatches a scripted click on a box drawn a moment before without flipping it, so React
 * sees no change; only such a click is made again, never one that flipped the box.
 */
export async function clickCheckbox(app, selector, tries = 5) {
  const script = `const box = document.querySelector(${JSON.stringify(selector)});
    if (!box) return "missing";
    const before = box.checked;
    let during = before;
    const look = (event) => { if (event.target === box) during = box.checked; };
    document.addEventListener("click", look, true);
    try { box.click(); } finally { document.removeEventListener("click", look, true); }
    return during !== before ? "flipped" : "unflipped";`;
  for (let attempt = 0; attempt < tries; attempt += 1) {
    const outcome = await app.execute(script);
    if (outcome === "flipped") return;
    if (outcome === "missing") throw new Error(`no checkbox ${selector}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error(`${tries} clicks on ${selector} never flipped it`);
}

/** A bridge call as `defaultAgent` unless told, with a minute to answer, on the discovery `discovery()` gives. */
export const agentCaller =
  (discovery, defaultAgent) =>
  (method, { params, approvalWaitMs, agent = defaultAgent } = {}) =>
    bridgeRpc(discovery(), method, {
      agent,
      params,
      approvalWaitMs,
      timeoutMs: 60000,
    });

/**
 * The app with a scripted model and the agent bridge enabled, `grants` naming each agent's tier,
 * past the splash; with the bridge's discovery record once it has written it.
 */
export async function startBridgeApp(fixture, grants) {
  const dataHome = makeScriptedModelHome(fixture);
  const appDir = path.join(dataHome, APP_DIR);
  const settingsPath = path.join(appDir, "settings.json");
  const stored = JSON.parse(readFileSync(settingsPath, "utf8"));
  stored.corvanthe_halyx_settings.agentBridge = { enabled: true, grants };
  writeFileSync(settingsPath, JSON.stringify(stored));
  const app = await startApp({ dataHome });
  await passSplash(app);
  const discoveryPath = path.join(appDir, "bridge", "bridge.json");
  await eventually(
    () => existsSync(discoveryPath),
    10000,
    "the discovery file",
  );
  return { app, discovery: JSON.parse(readFileSync(discoveryPath, "utf8")) };
}

/**
 * One JSON-RPC call to the agent bridge that `discovery` (its discovery file's record) names, as
 * agent `agent`; the answer's body, or a failure when the bridge answers other than 200.
 */
export async function bridgeRpc(
  discovery,
  method,
  { agent, params, approvalWaitMs, timeoutMs = 10000 },
) {
  const response = await fetch(`${discovery.url}/v1/rpc`, {
    method: "POST",
    headers: {
      authorization: `Bearer ${discovery.token}`,
      "content-type": "application/json",
      "x-halyx-timeout-ms": String(timeoutMs),
    },
    body: JSON.stringify({
      jsonrpc: "2.0",
      id: 1,
      method,
      agent: { name: agent, version: "1.0" },
      ...(params ? { params } : {}),
      ...(approvalWaitMs === undefined ? {} : { approvalWaitMs }),
    }),
  });
  if (response.status !== 200)
    throw new Error(`${method} answered ${response.status}`);
  return response.json();
}

export const TAILOR_PANEL =
  "[role=dialog][aria-label=Tailor] [data-testid=tailor-panel]";

/**
 * A quiet app on a data home of its own (its HOME inside it), past the splash with Tailor's entry
 * drawn, and a folder named `folder` holding `files` ({name: text}) dropped on its window. The app
 * goes into `running` as soon as it starts, so the suite stops it whatever fails later. Answers the
 * app, its data home, its data folder, its HOME, the dropped folder and the import receipt's text.
 */
export async function dropFolderOnTailor(running, folder, files) {
  const dataHome = makeQuietDataHome();
  const home = path.join(dataHome, "home");
  mkdirSync(home);
  const docs = path.join(dataHome, folder);
  mkdirSync(docs);
  for (const [name, text] of Object.entries(files))
    writeFileSync(path.join(docs, name), text);
  const app = await startApp({ dataHome, env: { HOME: home } });
  running.push(app);
  await app.setWindowRect({ width: 1400, height: 900 });
  await app.waitFor(
    "return document.querySelectorAll('[role=tab]').length === 6",
    20000,
  );
  await passSplash(app);
  await app.waitFor(
    "return document.querySelector('[data-onboarding=tailor-entry]') !== null",
    20000,
  );
  await sleep(1000);
  await dropOnWindow(app, docs);
  const receipt = await app.waitFor(
    `return document.querySelector('${TAILOR_PANEL} [data-testid=tailor-import-receipt]')?.innerText || false`,
    30000,
  );
  return {
    app,
    dataHome,
    appDir: path.join(dataHome, APP_DIR),
    home,
    docs,
    receipt,
  };
}

/** Exports a workspace backup from Settings → Data into HOME's Downloads; answers its text. */
export async function exportWorkspaceBackup(app, home) {
  await app.execute(
    `document.querySelector('#open-settings').click();
     setTimeout(() => document.querySelector('[data-settings-tab="data"]')?.click(), 50);
     return true;`,
  );
  await app.waitFor(
    "return !!document.querySelector('#workspace-backup')",
    10000,
  );
  if (!(await clickButton(app, "#workspace-backup", "Export workspace")))
    throw new Error("no Export workspace button");
  // The notice shows once the save has answered, so the file is whole by then.
  await app.waitFor(
    "return document.querySelector('#workspace-backup [role=status]')?.textContent.startsWith('Saved ')",
    15000,
  );
  const downloads = path.join(home, "Downloads");
  const backup = filesUnder(downloads).find((file) =>
    file.includes("corvanthe-workspace-backup"),
  );
  if (!backup)
    throw new Error(
      `no backup in ${downloads}: ${filesUnder(downloads).join(", ")}`,
    );
  return readFileSync(backup, "utf8");
}
