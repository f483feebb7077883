// The native shell end to end: window, embedded scheme and its policy, the invoke key, the
// permission check for foreign pages, and the exit paths.

import assert from "node:assert/strict";
import { createServer } from "node:http";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { makeDataHome, openRecords, spawnApp, startApp } from "./harness.mjs";

const pendingOrAnswer = (expression, waitMs) => `
  const done = arguments[arguments.length - 1];
  let settled = false;
  Promise.resolve().then(() => ${expression}).then(
    (v) => { settled = true; done({ state: "resolved", value: v }); },
    (e) => { settled = true; done({ state: "rejected", value: String(e) }); });
  setTimeout(() => { if (!settled) done({ state: "pending" }); }, ${waitMs});`;

describe("the main window", () => {
  let app;
  before(async () => {
    app = await startApp();
  });
  after(async () => {
    await app?.stop();
  });

  test("is titled and sized as the app's main window and shows a native answer", async () => {
    assert.equal(await app.title(), "Corvanthe Halyx");
    assert.equal(await app.currentUrl(), "halyx://localhost/index.html");
    const size = await app.executeAsync(
      "const done = arguments[0]; window.__HALYX_INTERNALS__.invoke('plugin:window|inner_size').then(done, (e) => done(String(e)));",
    );
    assert.deepEqual(size, { width: 1400, height: 900 });
    assert.deepEqual(
      await app.execute("return [window.innerWidth, window.innerHeight]"),
      [1400, 900],
    );
    const answer = await app.waitFor(
      "const e = document.getElementById('shell-probe-answer'); return e && /Corvanthe Halyx|0\\.8\\.8/.test(e.textContent) && e.textContent",
    );
    assert.ok(answer);
    await app.screenshot("shell-main-window");
  });

  test("serves embedded files with the page policy and answers 404 for unknown paths", async () => {
    const result = await app.executeAsync(`
      const done = arguments[0];
      Promise.all([fetch('/index.html'), fetch('/no/such/file.js')]).then(([page, missing]) => done({
        status: page.status,
        type: page.headers.get('content-type'),
        policy: page.headers.get('content-security-policy'),
        missing: missing.status,
      }), (e) => done(String(e)));`);
    assert.equal(result.status, 200);
    assert.match(result.type, /^text\/html/);
    assert.match(
      result.policy,
      /^default-src 'self'; connect-src 'self' https:\/\/corvanthe\.ai /,
    );
    assert.match(
      result.policy,
      /script-src 'self' 'wasm-unsafe-eval'; font-src 'self' data:$/,
    );
    assert.equal(result.missing, 404);
  });

  test("answers a wrong invoke key never, with one stderr line that names neither key", async () => {
    const wrongKey = "WRONGKEYWRONGKEYWRON";
    const before = app.stderr();
    const outcome = await app.executeAsync(
      pendingOrAnswer(
        `window.webkit.messageHandlers.halyx.postMessage(JSON.stringify({ cmd: 'plugin:window|title', key: '${wrongKey}', args: {} }))`,
        1500,
      ),
    );
    assert.deepEqual(outcome, { state: "pending" });
    const added = app.stderr().slice(before.length);
    const lines = added
      .split("\n")
      .filter((line) => line.includes("invoke key mismatch"));
    assert.equal(lines.length, 1, added);
    assert.equal(
      lines[0],
      "halyx-shell: dropped IPC call to plugin:window|title: invoke key mismatch",
    );
    assert.ok(!added.includes(wrongKey));
  });

  test("refuses the permission check's refused names", async () => {
    const outcome = await app.executeAsync(
      pendingOrAnswer(
        "window.__HALYX_INTERNALS__.invoke('plugin:shell|spawn', {})",
        5000,
      ),
    );
    assert.deepEqual(outcome, {
      state: "rejected",
      value: "Command plugin:shell|spawn not allowed by ACL",
    });
  });
});

describe("a page not served by our scheme", () => {
  const dataHome = makeDataHome();
  const journalFile = path.join(dataHome, "shell-journal.jsonl");
  let app;
  let server;
  let foreignRequests = 0;
  const foreignUrl = () => `http://127.0.0.1:${server.address().port}/`;
  before(async () => {
    server = createServer((_, response) => {
      foreignRequests += 1;
      response.writeHead(200, { "Content-Type": "text/html" });
      response.end("<!doctype html><title>foreign</title><p>foreign page</p>");
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    app = await startApp({
      dataHome,
      env: { HALYX_SIM_SHELL_JOURNAL: journalFile },
    });
    await app.waitFor(
      "return !!window.__HALYX_INTERNALS__ && document.readyState === 'complete'",
    );
  });
  after(async () => {
    await app?.stop();
    server?.close();
  });

  test("never takes the main window: the address goes to the open scope and the window stays on our page", async () => {
    await app.execute("location.href = arguments[0]; return true;", [
      foreignUrl(),
    ]);
    const opened = await openRecords(journalFile);
    assert.deepEqual(
      opened.map((r) => r.values),
      [[foreignUrl()]],
    );
    assert.match(await app.currentUrl(), /^halyx:\/\/localhost\//);
    assert.equal(await app.title(), "Corvanthe Halyx");
    assert.equal(
      await app.execute("return typeof window.__HALYX_INTERNALS__"),
      "object",
    );
    assert.equal(foreignRequests, 0);
  });

  test("in a sub-frame has no command door and gets no answer from the message handler", async () => {
    // Our page policy keeps a remote page out of our frames; a sandboxed frame is the page of
    // another origin that a frame can hold.
    await app.execute(
      `
      const remote = document.createElement('iframe');
      remote.src = arguments[0];
      const sandboxed = document.createElement('iframe');
      sandboxed.setAttribute('sandbox', 'allow-scripts');
      sandboxed.srcdoc = '<!doctype html><title>other origin</title><p>other origin</p>';
      document.body.append(sandboxed, remote);
      return true;`,
      [foreignUrl()],
    );
    await app.switchToFrame(0);
    try {
      await app.waitFor("return document.title === 'other origin'");
      assert.deepEqual(
        await app.execute(
          "return [String(window.origin), typeof window.__HALYX_INTERNALS__]",
        ),
        ["null", "undefined"],
      );
      const outcome = await app.executeAsync(
        pendingOrAnswer(
          "window.webkit.messageHandlers.halyx.postMessage(JSON.stringify({ cmd: 'plugin:window|title', key: 'x', args: {} }))",
          1500,
        ),
      );
      assert.notEqual(outcome.state, "resolved", JSON.stringify(outcome));
    } finally {
      await app.switchToFrame(null);
    }
    assert.equal(foreignRequests, 0);
  });
});

describe("exit paths", () => {
  test("closing the window ends the process with code 0 while runtime threads run", async () => {
    const app = await startApp();
    try {
      // Leave a task command in flight on the runtime's pool.
      await app.execute(
        "window.__HALYX_INTERNALS__.invoke('native_fetch_head', { url: 'https://corvanthe.ai/', timeoutMs: 60000 }).catch(() => {}); return true;",
      );
      await app.closeWindow();
      const exit = await app.exited(10000);
      assert.deepEqual(exit, { code: 0, signal: null });
    } finally {
      await app.stop();
    }
  });

  test("without a display the app exits 1 with the fatal line", async () => {
    const app = spawnApp({ unsetDisplay: true });
    const exit = await app.exited(10000);
    app.kill();
    assert.deepEqual(exit, { code: 1, signal: null });
    assert.match(
      app.stderr(),
      /^fatal: halyx-shell application failed to start: .+\n$/,
    );
  });
});
