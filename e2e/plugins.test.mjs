// The shell plugins and webview services end to end: "_blank" links and the open scope, file drops
// as a native event, downloads into the downloads folder, and local storage across restarts.

import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import {
  APP_DIR,
  eventually,
  journal,
  makeDataHome,
  openRecords,
  startApp,
} from "./harness.mjs";

describe("shell plugins and webview services", () => {
  const home = makeDataHome();
  const journalFile = path.join(home, "shell-journal.jsonl");
  const env = {
    HOME: path.join(home, "home"),
    XDG_CONFIG_HOME: path.join(home, "config"),
    HALYX_SIM_SHELL_JOURNAL: journalFile,
  };
  let app;
  before(async () => {
    mkdirSync(env.HOME, { recursive: true });
    app = await startApp({ env });
    await app.waitFor(
      "return !!window.__HALYX_INTERNALS__ && document.readyState === 'complete'",
    );
  });
  after(async () => {
    await app?.stop();
  });

  const clickLink = (href) =>
    app.execute(
      `const a = document.createElement('a');
       a.href = arguments[0]; a.target = '_blank'; a.textContent = 'link';
       document.body.appendChild(a); a.click(); a.remove(); return true;`,
      [href],
    );

  test("a _blank https link reaches the default opener and a file: link does not", async () => {
    await clickLink("file:///etc/passwd");
    await clickLink("https://example.com/x");
    const opened = (await openRecords(journalFile)).map((r) => r.values[0]);
    // The https link comes second, so a file: open would already be recorded before it.
    assert.deepEqual(opened, ["https://example.com/x"]);
    const url = await app.currentUrl();
    assert.equal(url, "halyx://localhost/index.html");
  });

  test("window.open hands admitted addresses to the opener and refuses others", async () => {
    await app.execute(
      "window.open('javascript:alert(1)'); window.open('mailto:a@b'); return true;",
    );
    await eventually(
      () =>
        journal(journalFile).some(
          (r) => r.kind === "open" && r.values[0] === "mailto:a@b",
        ),
      10000,
      "the mailto open",
    );
    assert.ok(
      !journal(journalFile).some((r) => r.values[0]?.startsWith("javascript:")),
    );
  });

  test("a simulated drop reaches a page listener with its paths", async () => {
    await app.execute(
      `window.__drops = [];
       window.__HALYX_INTERNALS__.listen('halyx://drag-drop', (e) => window.__drops.push(e.payload));
       window.webkit.messageHandlers.halyxTestDrop.postMessage(JSON.stringify({
         type: 'drop', uriList: 'file:///tmp/a%20b.txt\\r\\nfile:///tmp/c.txt\\r\\nhttps://x.test/\\r\\n', x: 10, y: 20 }));
       return true;`,
    );
    const drops = await app.waitFor(
      "return window.__drops.length > 0 && window.__drops",
    );
    assert.deepEqual(drops, [
      {
        type: "drop",
        paths: ["/tmp/a b.txt", "/tmp/c.txt"],
        position: { x: 10, y: 20 },
      },
    ]);
  });

  test("a folder dropped on the window becomes readable to Tailor; one the page names does not", async () => {
    const dropped = path.join(home, "dropped");
    mkdirSync(dropped, { recursive: true });
    writeFileSync(path.join(dropped, "d.txt"), "dropped text");
    const call = (cmd, args) =>
      app.executeAsync(
        `const done = arguments[arguments.length - 1];
         window.__HALYX_INTERNALS__.invoke(arguments[0], arguments[1])
           .then((v) => done({ ok: true, v: v instanceof ArrayBuffer ? new TextDecoder().decode(v) : v }),
                 (e) => done({ ok: false, e: String(e) }));`,
        [cmd, args],
      );
    const file = path.join(dropped, "d.txt");
    assert.equal(
      (await call("tailor_allow_paths", { paths: [dropped] })).ok,
      false,
    );
    assert.equal((await call("tailor_read_bytes", { path: file })).ok, false);
    await app.execute(
      `window.webkit.messageHandlers.halyxTestDrop.postMessage(JSON.stringify({
         type: 'drop', uriList: arguments[0], x: 1, y: 2 })); return true;`,
      [`file://${encodeURI(dropped)}\r\n`],
    );
    // The drop is recorded natively as it is delivered, before any later call of the page.
    const read = await call("tailor_read_bytes", { path: file });
    assert.deepEqual(read, { ok: true, v: "dropped text" });
    // A reply of several MiB reaches the page in slices: every byte value, and an odd length.
    const large = Buffer.alloc(3 * 1024 * 1024 + 1);
    for (let i = 0; i < large.length; i++) large[i] = (i * 7 + (i >> 11)) & 0xff;
    writeFileSync(path.join(dropped, "large.bin"), large);
    const digest = await app.executeAsync(
      `const done = arguments[arguments.length - 1];
       window.__HALYX_INTERNALS__.invoke("tailor_read_bytes", { path: arguments[0] })
         .then((v) => crypto.subtle.digest("SHA-256", v))
         .then((d) => done([...new Uint8Array(d)].map((b) => b.toString(16).padStart(2, "0")).join("")),
               (e) => done(String(e)));`,
      [path.join(dropped, "large.bin")],
    );
    assert.equal(digest, createHash("sha256").update(large).digest("hex"));
  });

  test("a download lands in the downloads folder under its suggested name", async () => {
    await app.execute(
      `const a = document.createElement('a');
       a.href = URL.createObjectURL(new Blob(['{"schema":"export"}'], { type: 'application/json' }));
       a.download = '../export.json';
       document.body.appendChild(a); a.click(); a.remove(); return true;`,
    );
    const file = path.join(env.HOME, "Downloads", "export.json");
    await eventually(
      () => existsSync(file) && readFileSync(file, "utf8").length > 0,
      15000,
      file,
    );
    assert.equal(readFileSync(file, "utf8"), '{"schema":"export"}');
  });
});

describe("local storage", () => {
  test("survives a restart of the app", async () => {
    const dataHome = makeDataHome();
    let app = await startApp({ dataHome });
    try {
      await app.waitFor("return document.readyState === 'complete'");
      await app.execute(
        "localStorage.setItem('halyx-e2e-probe', 'kept'); return true;",
      );
      await app.closeWindow();
      assert.deepEqual(await app.exited(10000), { code: 0, signal: null });
    } finally {
      await app.stop();
    }
    assert.ok(existsSync(path.join(dataHome, APP_DIR, "webview")));
    app = await startApp({ dataHome });
    try {
      await app.waitFor("return document.readyState === 'complete'");
      assert.equal(
        await app.execute("return localStorage.getItem('halyx-e2e-probe')"),
        "kept",
      );
    } finally {
      await app.stop();
    }
  });
});
