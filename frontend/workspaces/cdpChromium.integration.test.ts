// The DevTools client against a real Chromium, launched by the native command through the command
// host; pages come from this suite's own loopback server.

import { existsSync, readFileSync, readdirSync, readlinkSync } from "node:fs";
import { type Server, createServer } from "node:http";
import { dirname, join } from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { WebSocket } from "ws";
import { invoke, isDesktopShellRuntime } from "../shell/native";
import { endClosingSockets, openWsSocket } from "../testing/cdpPeer";
import { closeIdleConnections } from "../testing/fetchClock";
import {
  type LaunchedBrowser,
  freeLoopbackPort,
  launchWorkspaceBrowser,
  pollUntil,
  stopBrowser,
  testCdpBrowserService,
} from "../testing/chromiumFixture";
import { useCmdhost } from "../testing/cmdhostSession";
import { type CdpBrowserService, httpGetJson } from "./cdpClient";
import type { CdpPageSession } from "./cdpPageSession";
import { desktopDevToolsAccess } from "./workspaceWiring";

const PAGES: Record<string, string> = {
  "/find": `<!doctype html><title>Find page</title><body>
    <a href="#account">Sign in to your account</a>
    <p><button id="signin">Sign in</button></p>
    <button style="display:none">Secret action</button>
    <span style="visibility:hidden">Invisible words</span>
    <h2>Quarterly numbers</h2>
    <label for="email">Email address</label><input id="email">
    <input type="checkbox" id="terms"><label for="terms">Accept the terms</label>
    <button id="quoted">He said "hi" \\ &lt;/script&gt;</button>
    <p style="height:3000px">tall</p></body>`,
  "/click": `<!doctype html><title>Click</title><body style="margin:0">
    <div style="width:400px;height:300px" onclick="window.clicked = (window.clicked || 0) + 1"></div></body>`,
  "/keys": `<!doctype html><title>Keys</title><body><input id="box" autofocus>
    <script>window.keys = []; document.addEventListener("keydown", (e) =>
      window.keys.push([e.key, e.code, e.keyCode, e.ctrlKey, e.shiftKey].join(":")));</script></body>`,
  "/upload": `<!doctype html><title>Upload</title><body><input type="file" id="file"></body>`,
  "/download": `<!doctype html><title>Download</title><body><a id="get" href="/report.txt" download>get</a>
    <a id="again" href="/second.txt" download>again</a></body>`,
};

function servePages(): Promise<{ server: Server; base: string }> {
  const server = createServer((request, response) => {
    const path = (request.url ?? "/").split("?")[0];
    if (path === "/json/fixture") {
      response.writeHead(200, { "Content-Type": "application/json" });
      response.end('{"webSocketDebuggerUrl":"ws://127.0.0.1:1/devtools/browser/x"}');
      return;
    }
    if (path.endsWith(".txt")) {
      response.writeHead(200, { "Content-Type": "text/plain", "Content-Disposition": "attachment" });
      response.end(`contents of ${path}`);
      return;
    }
    const page = PAGES[path];
    response.writeHead(page ? 200 : 404, { "Content-Type": "text/html" });
    response.end(page ?? "missing");
  });
  return new Promise((resolve) =>
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      resolve({ server, base: `http://127.0.0.1:${typeof address === "object" && address ? address.port : 0}` });
    }),
  );
}

/** The HTTP status a WebSocket upgrade to `url` is answered with (101 when it opens). */
function upgradeStatus(url: string): Promise<number> {
  return new Promise((resolve, reject) => {
    const socket = new WebSocket(url, { origin: "halyx://localhost" });
    socket.once("open", () => {
      socket.close();
      resolve(101);
    });
    socket.once("unexpected-response", (_request, response) => {
      resolve(response.statusCode ?? 0);
      socket.terminate();
    });
    socket.once("error", reject);
  });
}

/** Inodes of the TCP sockets in the LISTEN state (state 0A), IPv4 and IPv6. */
function listeningSocketInodes(): Set<string> {
  const inodes = new Set<string>();
  for (const table of ["/proc/net/tcp", "/proc/net/tcp6"]) {
    if (!existsSync(table)) continue;
    for (const line of readFileSync(table, "utf8").split("\n").slice(1)) {
      const fields = line.trim().split(/\s+/);
      if (fields[3] === "0A" && fields[9]) inodes.add(fields[9]);
    }
  }
  return inodes;
}

/** Inodes of the sockets a process holds open (none once it is gone). */
function socketInodesOf(pid: number): string[] {
  const folder = `/proc/${pid}/fd`;
  let entries: string[];
  try {
    entries = readdirSync(folder);
  } catch {
    return [];
  }
  return entries.flatMap((entry) => {
    try {
      const link = readlinkSync(join(folder, entry));
      const found = /^socket:\[(\d+)\]$/.exec(link);
      return found ? [found[1]] : [];
    } catch {
      return [];
    }
  });
}

describe("the DevTools client on a real Chromium", () => {
  const door = useCmdhost({ env: { HALYX_TEST_BROWSER_NO_SANDBOX: "1" } });
  let pages: { server: Server; base: string };
  let cdp: CdpBrowserService;
  let browser: LaunchedBrowser;
  let session: CdpPageSession;
  const pids: number[] = [];

  beforeAll(async () => {
    pages = await servePages();
    cdp = testCdpBrowserService();
    browser = await launchWorkspaceBrowser(cdp, "env_cdp_suite");
    pids.push(browser.pid);
    const [page] = await cdp.listPageTargets(browser.port);
    session = (await cdp.connect(page))!;
    expect(session).not.toBeNull();
  }, 60000);

  afterAll(async () => {
    session?.close();
    for (const pid of pids) expect(await stopBrowser(pid)).toBe(true);
    await new Promise((resolve) => pages?.server.close(resolve));
  }, 60000);
  // A socket a test closed waits for the browser's answer, and the DevTools port keeps the test's
  // requests' connections open: both end with the test.
  afterEach(async () => {
    await endClosingSockets();
    await closeIdleConnections();
  });

  const open = async (path: string) => expect(await session.navigate(pages.base + path)).toBe(true);

  it("navigates: true on load, false for a closed port", async () => {
    await open("/find");
    const closed = await freeLoopbackPort();
    expect(await session.navigate(`http://127.0.0.1:${closed}/`)).toBe(false);
  });

  it("evaluates, reads the text and the page's info", async () => {
    await open("/find");
    expect(await session.evaluate("1 + 1")).toBe(2);
    expect(await session.isResponsive()).toBe(true);
    expect(await session.evaluate("undefined")).toBeNull();
    expect(await session.evaluate("throw new Error('x')")).toBeNull();
    expect(await session.innerText()).toContain("Quarterly numbers");
    expect(await session.pageInfo()).toEqual({ url: `${pages.base}/find`, title: "Find page" });
    expect(await session.currentUrl()).toBe(`${pages.base}/find`);
  });

  it.each([
    ["a button by its wording and kind", { text: "sign in button" }, { tag: "button", matched: "Sign in" }],
    ["the exact label before a longer link", { text: "sign in" }, { tag: "button", matched: "Sign in" }],
    [
      "a heading when no candidate scores 40",
      { text: "Quarterly numbers" },
      { tag: "h2", matched: "Quarterly numbers" },
    ],
    [
      "a checkbox by its label's for",
      { text: "accept the terms checkbox" },
      { tag: "input", matched: "Accept the terms" },
    ],
    [
      "the label itself when it comes first",
      { text: "email address field" },
      { tag: "label", matched: "Email address" },
    ],
    ["an element by selector", { selector: "#email" }, { tag: "input", matched: "#email" }],
    ["a locator with quotes, backslashes and a script end", { text: 'He said "hi" \\ </script>' }, { tag: "button" }],
  ])("finds %s", async (_name, locator, expected) => {
    await open("/find");
    const found = await session.findElement(locator);
    expect(found).toMatchObject(expected);
    expect(found!.width).toBeGreaterThan(0);
    expect(found!.cx).toBeCloseTo(found!.x + found!.width / 2);
  });

  it("scores the link for the bare wording at 64 when no exact label exists", async () => {
    await open("/find");
    await session.evaluate("document.getElementById('signin').remove()");
    expect(await session.findElement({ text: "sign in" })).toMatchObject({
      tag: "a",
      matched: "Sign in to your account",
    });
    // 64 beats the word-count rule: a label holding both words but not starting with them scores 40.
    await session.evaluate("document.body.insertAdjacentHTML('afterbegin', '<button>Please sign in</button>'); 0");
    expect(await session.findElement({ text: "sign in" })).toMatchObject({ tag: "a" });
  });

  it.each([
    ["a hidden button", { text: "Secret action" }],
    ["invisible text", { text: "Invisible words" }],
    ["a broken selector", { selector: "#" }],
    ["an empty wording", { text: "  " }],
  ])("never finds %s", async (_name, locator) => {
    await open("/find");
    expect(await session.findElement(locator)).toBeNull();
  });

  it("focuses an element", async () => {
    await open("/find");
    expect(await session.focusElement({ text: "accept the terms" })).toBe(true);
    expect(await session.evaluate("document.activeElement.id")).toBe("terms");
    expect(await session.focusElement({ selector: "#email" })).toBe(true);
    expect(await session.evaluate("document.activeElement.id")).toBe("email");
    expect(await session.focusElement({ text: "nothing like it" })).toBe(false);
  });

  it("clicks, types and presses keys", async () => {
    await open("/click");
    expect(await session.clickAt(100, 100)).toBe(true);
    expect(await session.evaluate("window.clicked")).toBe(1);
    await open("/keys");
    await session.evaluate("document.getElementById('box').focus(); 0");
    expect(await session.insertText("héllo")).toBe(true);
    expect(await session.pressKeys(["x"])).toBe(true);
    expect(await session.pressKeys(["Enter"])).toBe(true);
    expect(await session.pressKeys(["ctrl", "shift", "t"])).toBe(true);
    expect(await session.pressKeys(["ctrl"])).toBe(true);
    expect(await session.evaluate("document.getElementById('box').value")).toBe("héllox");
    expect(await session.evaluate("window.keys")).toEqual([
      "x:KeyX:88:false:false",
      "Enter:Enter:13:false:false",
      "t:KeyT:84:true:true",
    ]);
  });

  it("scrolls and captures the page", async () => {
    await open("/find");
    expect(await session.scrollBy(400)).toBe(true);
    expect(await pollUntil(async () => ((await session.evaluate<number>("window.scrollY")) ?? 0) > 0, 5000)).toBe(true);
    expect((await session.captureScreenshot())?.startsWith("iVBORw0KGgo")).toBe(true);
    expect(await cdp.probeRuntime(browser.port)).toEqual({ input: true, capture: true, reachable: true });
  });

  it("opens a page and lists it", async () => {
    const id = await cdp.createPage(browser.port, `${pages.base}/find`);
    expect(id).toEqual(expect.any(String));
    const listed = await cdp.listPageTargets(browser.port);
    expect(listed.map((target) => target.id)).toContain(id);
    const other = await cdp.connectToTarget(browser.port, id!);
    expect(await other?.isResponsive()).toBe(true);
    other?.close();
  });

  it("gives a page only files inside the folder it names", async () => {
    const { filesPath } = browser.paths;
    await invoke("environment_write_file", {
      environmentId: browser.environmentId,
      relativePath: "files/upload.txt",
      contents: "to upload",
    });
    await open("/upload");
    expect(await session.setFileInputFiles("#file", [`${filesPath}/upload.txt`], filesPath)).toBe(true);
    const chosen = "Array.from(document.getElementById('file').files).map((f) => f.name + ':' + f.size)";
    expect(await session.evaluate(chosen)).toEqual(["upload.txt:9"]);
    expect(await session.setFileInputFiles("#file", [`${filesPath}/../browser/Local State`], filesPath)).toBe(false);
    expect(await session.setFileInputFiles("#file", ["/etc/hostname"], filesPath)).toBe(false);
    expect(await session.evaluate(chosen)).toEqual(["upload.txt:9"]);
    expect(await session.setFileInputFiles("#missing", [`${filesPath}/upload.txt`], filesPath)).toBe(false);
  });

  it("sends downloads to the workspace's downloads folder", async () => {
    const listed = async (name: string) => {
      const rows = await invoke<{ relativePath: string }[]>("environment_list_files", {
        environmentId: browser.environmentId,
        sub: "downloads",
      });
      return rows.some((row) => row.relativePath === `downloads/${name}`);
    };
    expect(await session.setDownloadPath(browser.paths.downloadsPath)).toBe(true);
    await open("/download");
    await session.evaluate("document.getElementById('get').click(); 0");
    expect(await pollUntil(() => listed("report.txt"), 10000)).toBe(true);
    session.close();
    const page = (await cdp.listPageTargets(browser.port)).find((target) => target.url.endsWith("/download"));
    session = (await cdp.connect(page!))!;
    await session.evaluate("document.getElementById('again').click(); 0");
    // The setting belongs to the DevTools session that made it: once that closes, downloads go to
    // the user's own Downloads folder again, so the session that drives a workspace keeps it.
    const userDownloads = join(dirname(door.dataHome), "Downloads", "second.txt");
    expect(await pollUntil(async () => existsSync(userDownloads), 10000)).toBe(true);
    expect(await listed("second.txt")).toBe(false);
  }, 30000);

  it("reaches a user's browser window through desktop automation's DevTools access", async () => {
    await open("/find");
    const access = desktopDevToolsAccess(cdp);
    const page = await access.sessionForWindow("Find page - Chromium", browser.port);
    expect(page).not.toBeNull();
    expect(await page!.pageText()).toMatchObject({
      url: `${pages.base}/find`,
      text: expect.stringContaining("Quarterly"),
    });
    await page!.close();
  });

  it("reads JSON endpoints through the command host and rethrows its failures", async () => {
    const fetched: string[] = [];
    const deps = (isShell: () => boolean) => ({
      isShell,
      invoke: (cmd: string, args: Record<string, unknown>) => invoke(cmd, args),
      fetch: (url: string) => {
        fetched.push(url);
        return globalThis.fetch(url);
      },
    });
    const shellDeps = deps(isDesktopShellRuntime);
    expect(await httpGetJson(`${pages.base}/json/fixture`, shellDeps)).toEqual({
      webSocketDebuggerUrl: "ws://127.0.0.1:1/devtools/browser/x",
    });
    await expect(httpGetJson(`${pages.base}/json/missing`, shellDeps)).rejects.toBe("CDP HTTP 404");
    await expect(httpGetJson("http://example.com:80/json/list", shellDeps)).rejects.toMatch(
      /^cdp_http_get_json only accepts loopback/,
    );
    expect(fetched).toEqual([]);
    await expect(
      httpGetJson(
        `${pages.base}/json/missing`,
        deps(() => false),
      ),
    ).rejects.toThrow("CDP HTTP 404");
    expect(fetched).toEqual([`${pages.base}/json/missing`]);
  });

  it("serves DevTools only through the gateway, under this launch's secret", async () => {
    const [page] = await cdp.listPageTargets(browser.port);
    const url = page.webSocketDebuggerUrl!;
    const match = new RegExp(`^ws://127\\.0\\.0\\.1:${browser.port}/([0-9a-f]{64})/devtools/page/${page.id}$`).exec(
      url,
    );
    expect(match).not.toBeNull();
    const secret = match![1];
    const bare = url.replace(`/${secret}`, "");
    const wrong = url.replace(secret, secret.slice(0, 63) + (secret.endsWith("0") ? "1" : "0"));
    for (const target of [bare, wrong]) expect(await upgradeStatus(target)).toBe(403);
    const plain = await globalThis.fetch(`http://127.0.0.1:${browser.port}/json/version`);
    expect(plain.status).toBe(403);

    // Chromium itself listens nowhere: none of its processes holds a listening TCP socket.
    const tree = await invoke<number[]>("environment_list_processes", { rootPid: browser.pid });
    expect(tree.length).toBeGreaterThan(1);
    const listening = listeningSocketInodes();
    const held = tree.flatMap((pid) => socketInodesOf(pid)).filter((inode) => listening.has(inode));
    expect(held).toEqual([]);
    expect([...listening.values()].length).toBeGreaterThan(0);
  });

  it("refuses a socket from another Origin", async () => {
    const [page] = await cdp.listPageTargets(browser.port);
    await expect(openWsSocket(page.webSocketDebuggerUrl!, "http://evil.example")).rejects.toThrow(
      "CDP websocket error",
    );
  });

  it("rejects a pending request when the browser stops", async () => {
    const pending = session.send("Runtime.evaluate", { expression: "new Promise(() => {})", awaitPromise: true });
    const outcome = pending.catch((error: Error) => error.message);
    expect(await stopBrowser(browser.pid)).toBe(true);
    expect(await outcome).toBe("CDP socket closed");
    await expect(session.send("Runtime.evaluate", { expression: "1" })).rejects.toThrow("CDP session closed");
  });
});
