// Private Workspaces end to end: the app's page launches a workspace Chromium through the native
// command, reads its targets through the shell's loopback fetch and drives a page over the
// webview's own WebSocket, through the shell's DevTools gateway (a socket without the launch's
// secret is refused).

import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { after, before, describe, test } from "node:test";

import { freePort, startApp } from "./harness.mjs";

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
    const deadline = Date.now() + 10000;
    while (!processGone(pid) && Date.now() < deadline)
      await new Promise((r) => setTimeout(r, 100));
    assert.ok(processGone(pid), `browser ${pid} stopped`);
  });
});
