import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { type CdpPeer, type PeerConnection, type PeerMessage, openWsSocket, startCdpPeer } from "../testing/cdpPeer";
import { CdpBrowserService, httpGetJson } from "./cdpClient";
import { buildFindElementExpression } from "./cdpElementScript";
import { CdpPageSession, isPathInsideFolder } from "./cdpPageSession";
import {
  type CdpTarget,
  isChromiumProcess,
  parseTargetList,
  pickTargetForWindowTitle,
  stripBrowserSuffix,
} from "./cdpTargets";

describe("browser names and targets", () => {
  it.each([
    ["Inbox - Google Chrome", "Inbox"],
    ["Inbox — Microsoft Edge", "Inbox"],
    ["Inbox-MicrosoftEdge", "Inbox"],
    ["News -  mozilla firefox ", "News"],
    ["Docs - Brave", "Docs"],
    ["A - Opera", "A"],
    ["A - Vivaldi", "A"],
    ["A - Chromium", "A"],
    ["Up - Down", "Up - Down"],
    ["Chromium", "Chromium"],
    ["  Plain  ", "Plain"],
  ])("stripBrowserSuffix(%j)", (title, expected) => {
    expect(stripBrowserSuffix(title)).toBe(expected);
  });

  it.each([
    ["chrome.exe", true],
    [" MSEDGE.EXE ", true],
    ["brave", true],
    ["vivaldi", true],
    ["opera", true],
    ["chromium", true],
    ["arc", true],
    ["thorium", true],
    ["firefox.exe", false],
    ["chrome_proxy.exe", false],
    ["", false],
  ])("isChromiumProcess(%j)", (name, expected) => {
    expect(isChromiumProcess(name)).toBe(expected);
  });

  const page = (id: string, title: string, extra: Partial<CdpTarget> = {}): CdpTarget => ({
    id,
    type: "page",
    title,
    url: `https://x/${id}`,
    webSocketDebuggerUrl: `ws://127.0.0.1:1/devtools/page/${id}`,
    ...extra,
  });
  it.each([
    ["the page whose title matches", [page("a", "Mail"), page("b", " Inbox ")], "Inbox - Google Chrome", "b"],
    ["the only page without a match", [page("a", "Mail")], "Something else", "a"],
    ["nothing when several pages and no match", [page("a", "Mail"), page("b", "News")], "Other", null],
    ["nothing without pages", [], "Inbox", null],
    [
      "never a worker, a browser UI target or a page without socket",
      [
        page("w", "Inbox", { type: "service_worker" }),
        page("u", "Inbox", { type: "browser_ui" }),
        page("n", "Inbox", { webSocketDebuggerUrl: undefined }),
        page("p", "Mail"),
      ],
      "Inbox",
      "p",
    ],
  ])("pickTargetForWindowTitle: %s", (_name, targets, title, expected) => {
    expect(pickTargetForWindowTitle(targets, title)?.id ?? null).toBe(expected);
  });
});

describe("a /json/list answer", () => {
  const entry = (id: string, socket: unknown) => ({
    id,
    type: "page",
    title: "Inbox",
    url: "x",
    webSocketDebuggerUrl: socket,
  });
  it.each([
    ["no socket URL", { id: "n", type: "page", title: "Inbox", url: "x" }],
    ["a socket URL that is not text", entry("t", 9300)],
    ["an empty socket URL", entry("e", "")],
    ["a socket elsewhere", entry("r", "ws://10.0.0.5:9300/devtools/page/r")],
  ])("leaves out an entry with %s, so it is neither listed nor matched by title", (_name, ignored) => {
    const good = entry("p", "ws://127.0.0.1:9300/devtools/page/p");
    const targets = parseTargetList([ignored, good]);
    expect(targets.map((target) => target.id)).toEqual(["p"]);
    expect(parseTargetList([ignored])).toEqual([]);
    expect(pickTargetForWindowTitle(parseTargetList([ignored]), "Inbox")).toBeNull();
  });
});

describe("file paths a page may receive", () => {
  it.each([
    ["/ws/env_1/files/a.txt", "/ws/env_1/files", true],
    ["/ws/env_1/files", "/ws/env_1/files", true],
    ["/ws/env_1/files/./sub/../a.txt", "/ws/env_1/files", true],
    ["/ws/env_1/files/../profile/Cookies", "/ws/env_1/files", false],
    ["/ws/env_1/filesX/a.txt", "/ws/env_1/files", false],
    ["/ws/env_1/files\\..\\..\\x", "/ws/env_1", true],
    ["/ws/env_1/files\0/a", "/ws/env_1/files", false],
    ["files/a.txt", "/ws/env_1/files", false],
    ["/etc/passwd", "/ws/env_1/files", false],
    ["C:\\WS\\env_1\\files\\a.txt", "c:\\ws\\env_1\\files", true],
    ["c:/ws/env_1/files/sub/a.txt", "C:\\ws\\env_1\\files\\", true],
    ["C:\\ws\\env_1\\files\\..\\..\\secret.txt", "C:\\ws\\env_1\\files", false],
    ["D:\\ws\\env_1\\files\\a.txt", "C:\\ws\\env_1\\files", false],
  ])("%j inside %j: %s", (path, folder, expected) => {
    expect(isPathInsideFolder(path, folder)).toBe(expected);
  });
});

describe("the element script", () => {
  it.each([
    ['a "quoted" label', { text: 'a "quoted" label' }],
    ["back\\slashes\\", { text: "back\\slashes\\" }],
    ["a script end", { text: "</script><script>alert(1)</script>" }],
    ["a breaking selector", { selector: "')]; alert(1); //" }],
  ] as [string, { selector?: string; text?: string }][])("carries %s only as JSON data", (_name, locator) => {
    const expression = buildFindElementExpression(locator);
    expect(expression).toContain(JSON.stringify({ selector: locator.selector ?? "", text: locator.text ?? "" }));
    expect(() => new Function(`return ${expression}`)).not.toThrow();
  });
});

describe("httpGetJson", () => {
  const fetchAnswer = (status: number, body: string) =>
    vi.fn(async () => ({ ok: status >= 200 && status < 300, status, text: async () => body }));

  it("asks the shell with a 2 s limit and does not fetch", async () => {
    const invoke = vi.fn(async () => [{ id: "x" }]);
    const fetch = fetchAnswer(200, "[]");
    expect(await httpGetJson("http://127.0.0.1:9300/json/list", { isShell: () => true, invoke, fetch })).toEqual([
      { id: "x" },
    ]);
    expect(invoke).toHaveBeenCalledWith("cdp_http_get_json", {
      url: "http://127.0.0.1:9300/json/list",
      timeoutMs: 2000,
    });
    expect(fetch).not.toHaveBeenCalled();
  });

  it.each([
    ["Command cdp_http_get_json not found", true],
    ["not allowed by the permission table", true],
    ["Unknown command", true],
    ["NO SUCH COMMAND", true],
    ["connect 127.0.0.1:9300: Connection refused", false],
    ["cdp_http_get_json: timed out after 2000 ms", false],
  ])("a native failure %j falls back to fetch: %s", async (message, fallsBack) => {
    const fetch = fetchAnswer(200, '{"ok":1}');
    const call = httpGetJson("http://127.0.0.1:9300/json/version", {
      isShell: () => true,
      invoke: () => Promise.reject(message),
      fetch,
    });
    if (fallsBack) expect(await call).toEqual({ ok: 1 });
    else await expect(call).rejects.toBe(message);
    expect(fetch).toHaveBeenCalledTimes(fallsBack ? 1 : 0);
  });

  it("outside the shell fetches; a failing status is CDP HTTP {status}", async () => {
    const invoke = vi.fn();
    const deps = { isShell: () => false, invoke, fetch: fetchAnswer(404, "nope") };
    await expect(httpGetJson("http://127.0.0.1:1/json/list", deps)).rejects.toThrow("CDP HTTP 404");
    expect(invoke).not.toHaveBeenCalled();
  });
});

describe("a session against a scripted peer", () => {
  let peer: CdpPeer;
  let script: (message: PeerMessage, connection: PeerConnection) => void;

  beforeEach(async () => {
    script = () => {};
    peer = await startCdpPeer((message, connection) => script(message, connection));
  });
  afterEach(async () => {
    vi.useRealTimers();
    await peer.stop();
  });

  async function connect(): Promise<{ session: CdpPageSession; connection: PeerConnection }> {
    const [socket, connection] = await Promise.all([openWsSocket(peer.url), peer.nextConnection()]);
    return { session: new CdpPageSession(socket), connection };
  }

  const until = async (check: () => boolean) => {
    for (let i = 0; i < 200 && !check(); i++) await new Promise((resolve) => setImmediate(resolve));
    expect(check()).toBe(true);
  };

  it("numbers requests from 1 and matches answers that come out of order", async () => {
    const held: PeerMessage[] = [];
    script = (message, connection) => {
      held.push(message);
      if (held.length === 3) for (const m of [...held].reverse()) connection.reply(m.id, { echo: m.method });
    };
    const { session } = await connect();
    const answers = await Promise.all([
      session.send("A.one"),
      session.send("B.two", { x: 1 }),
      session.send("C.three"),
    ]);
    expect(held.map((m) => [m.id, m.method, m.params])).toEqual([
      [1, "A.one", {}],
      [2, "B.two", { x: 1 }],
      [3, "C.three", {}],
    ]);
    expect(answers).toEqual([{ echo: "A.one" }, { echo: "B.two" }, { echo: "C.three" }]);
    session.close();
  });

  it("rejects an unanswered evaluate after 10 s and stays usable", async () => {
    let answerNext = false;
    script = (message, connection) => {
      if (answerNext) connection.reply(message.id, { result: { type: "number", value: 2 } });
    };
    const { session, connection } = await connect();
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const first = session.send("Runtime.evaluate", { expression: "1 + 1" });
    const outcome = first.catch((error: Error) => error.message);
    await until(() => connection.received.length === 1);
    await vi.advanceTimersByTimeAsync(9999);
    expect(await Promise.race([outcome, Promise.resolve("pending")])).toBe("pending");
    await vi.advanceTimersByTimeAsync(1);
    expect(await outcome).toBe("CDP Runtime.evaluate timed out");
    answerNext = true;
    expect(await session.evaluate("1 + 1")).toBe(2);
    session.close();
  });

  it("rejects every pending request when the socket closes, then refuses to send", async () => {
    const { session, connection } = await connect();
    const pending = [1, 2, 3].map((n) => session.send(`X.m${n}`).catch((error: Error) => error.message));
    await until(() => connection.received.length === 3);
    connection.close();
    expect(await Promise.all(pending)).toEqual(["CDP socket closed", "CDP socket closed", "CDP socket closed"]);
    await expect(session.send("X.after")).rejects.toThrow("CDP session closed");
  });

  it("closing the session itself ends its pending requests the same way", async () => {
    const { session, connection } = await connect();
    const pending = session.send("X.slow").catch((error: Error) => error.message);
    await until(() => connection.received.length === 1);
    session.close();
    expect(await pending).toBe("CDP socket closed");
    await expect(session.send("X.after")).rejects.toThrow("CDP session closed");
  });

  it("rejects with the protocol's error, ignores non-JSON, and passes events on", async () => {
    script = (message, connection) => {
      connection.sendRaw("not json {");
      connection.event("Page.custom", { n: message.id });
      if (message.method === "Bad.named")
        connection.sendRaw(JSON.stringify({ id: message.id, error: { message: "No such thing" } }));
      else if (message.method === "Bad.bare") connection.sendRaw(JSON.stringify({ id: message.id, error: {} }));
      else connection.reply(message.id, { fine: true });
    };
    const { session } = await connect();
    const events: unknown[] = [];
    session.on("Page.custom", (params) => events.push(params));
    await expect(session.send("Bad.named")).rejects.toThrow("No such thing");
    await expect(session.send("Bad.bare")).rejects.toThrow("CDP error");
    expect(await session.send("Good.one")).toEqual({ fine: true });
    expect(events).toEqual([{ n: 1 }, { n: 2 }, { n: 3 }]);
    expect(await session.evaluate("x")).toBeNull();
    session.close();
  });

  it("fails to open with CDP websocket error when nothing listens", async () => {
    await peer.stop();
    await expect(openWsSocket(peer.url)).rejects.toThrow("CDP websocket error");
    peer = await startCdpPeer();
  });

  it.each([
    [
      "ctrl, shift and t: one key-down and one key-up of t, mask 10, no text",
      ["ctrl", "shift", "t"],
      true,
      [
        { type: "keyDown", modifiers: 10, key: "t", code: "KeyT", windowsVirtualKeyCode: 84, nativeVirtualKeyCode: 84 },
        { type: "keyUp", modifiers: 10, key: "t", code: "KeyT", windowsVirtualKeyCode: 84, nativeVirtualKeyCode: 84 },
      ],
    ],
    [
      "a alone: with its text",
      ["a"],
      true,
      [
        {
          type: "keyDown",
          modifiers: 0,
          key: "a",
          code: "KeyA",
          windowsVirtualKeyCode: 65,
          nativeVirtualKeyCode: 65,
          text: "a",
          unmodifiedText: "a",
        },
        { type: "keyUp", modifiers: 0, key: "a", code: "KeyA", windowsVirtualKeyCode: 65, nativeVirtualKeyCode: 65 },
      ],
    ],
    [
      "Enter: a raw key-down",
      ["Enter"],
      true,
      [
        {
          type: "rawKeyDown",
          modifiers: 0,
          key: "Enter",
          code: "Enter",
          windowsVirtualKeyCode: 13,
          nativeVirtualKeyCode: 13,
        },
        {
          type: "keyUp",
          modifiers: 0,
          key: "Enter",
          code: "Enter",
          windowsVirtualKeyCode: 13,
          nativeVirtualKeyCode: 13,
        },
      ],
    ],
    ["ctrl alone: nothing sent, true", ["ctrl"], true, []],
    ["no keys: false", [], false, []],
  ])("pressKeys %s", async (_name, keys, answer, messages) => {
    script = (message, connection) => connection.reply(message.id, {});
    const { session, connection } = await connect();
    expect(await session.pressKeys(keys)).toBe(answer);
    expect(await session.send("Marker.end")).toEqual({});
    expect(connection.received.slice(0, -1).map((m) => ({ method: m.method, ...m.params }))).toEqual(
      messages.map((params) => ({ method: "Input.dispatchKeyEvent", ...params })),
    );
    session.close();
  });

  it("sends a click as move, press and release with the button mask", async () => {
    script = (message, connection) => connection.reply(message.id, {});
    const { session, connection } = await connect();
    expect(await session.clickAt(10, 20, "right", 2)).toBe(true);
    expect(connection.received.map((m) => m.params)).toEqual([
      { type: "mouseMoved", x: 10, y: 20 },
      { type: "mousePressed", x: 10, y: 20, button: "right", clickCount: 2, buttons: 2 },
      { type: "mouseReleased", x: 10, y: 20, button: "right", clickCount: 2, buttons: 2 },
    ]);
    session.close();
  });

  it.each([
    [
      "a main-frame load",
      { frameId: "MAIN", loaderId: "L" },
      [
        ["Page.frameStoppedLoading", { frameId: "SUB" }],
        ["Page.loadEventFired", {}],
      ],
      true,
    ],
    ["only the main frame's stop", { frameId: "MAIN" }, [["Page.frameStoppedLoading", { frameId: "MAIN" }]], true],
    ["a sub-frame's stop alone", { frameId: "MAIN" }, [["Page.frameStoppedLoading", { frameId: "SUB" }]], false],
    [
      "a navigation error",
      { frameId: "MAIN", errorText: "net::ERR_CONNECTION_REFUSED" },
      [["Page.frameStoppedLoading", { frameId: "MAIN" }]],
      false,
    ],
  ] as const)("navigate: %s", async (_name, answer, events, expected) => {
    script = (message, connection) => {
      if (message.method !== "Page.navigate") return connection.reply(message.id, {});
      connection.reply(message.id, answer);
      for (const [method, params] of events) connection.event(method, params);
    };
    const { session } = await connect();
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const result = session.navigate("http://127.0.0.1:1/", 15000);
    if (!expected) {
      for (let i = 0; i < 20; i++) await new Promise((resolve) => setImmediate(resolve));
      await vi.advanceTimersByTimeAsync(15000);
    }
    expect(await result).toBe(expected);
    session.close();
  });
});

describe("the browser service over a scripted transport", () => {
  const targets = [
    { id: "W", type: "service_worker", title: "sw", url: "x", webSocketDebuggerUrl: "ws://127.0.0.1:9300/w" },
    { id: "U", type: "browser_ui", title: "ui", url: "x", webSocketDebuggerUrl: "ws://127.0.0.1:9300/u" },
    { id: "N", type: "page", title: "no socket", url: "x" },
    { id: "P", type: "page", title: "Page", url: "x", webSocketDebuggerUrl: "ws://127.0.0.1:9300/p" },
  ];

  function service(getJson: (url: string) => Promise<unknown>) {
    const opened: string[] = [];
    const transport = {
      getJson,
      openSocket: async (url: string) => {
        opened.push(url);
        throw new Error("CDP websocket error");
      },
    };
    return { cdp: new CdpBrowserService(transport), opened };
  }

  it.each([
    ["ws://127.0.0.1:9300/devtools/page/A", true],
    ["ws://localhost:9300/devtools/browser/B", true],
    ["ws://[::1]:9300/devtools/page/A", true],
    ["ws://127.0.0.1.evil.example:9300/devtools/page/A", false],
    ["wss://devtools.example.com/devtools/page/A", false],
    ["ws://10.0.0.5:9300/devtools/page/A", false],
    ["ws://127.0.0.1/devtools/page/A", false],
  ])("follows the socket URL %j: %s", async (url, followed) => {
    const { cdp, opened } = service(async (target) =>
      target.endsWith("/json/list")
        ? [{ id: "P", type: "page", title: "Page", url: "x", webSocketDebuggerUrl: url }]
        : { webSocketDebuggerUrl: url },
    );
    expect(await cdp.browserAnswers(9300)).toBe(followed);
    await cdp.connectToTarget(9300, "P");
    await cdp.browserSession(9300);
    expect(opened).toEqual(followed ? [url, url] : []);
  });

  it("connects to a known page without listing again, and lists again once its socket fails", async () => {
    const lists: string[] = [];
    const opened: string[] = [];
    let refuse = false;
    const transport = {
      getJson: async (url: string) => (lists.push(url), targets),
      openSocket: async (url: string) => {
        opened.push(url);
        if (refuse) throw new Error("CDP websocket error");
        return { send: () => undefined, close: () => undefined, listen: () => undefined };
      },
    };
    const cdp = new CdpBrowserService(transport);
    for (let i = 0; i < 3; i++) (await cdp.connectToTarget(9300, "P"))?.close();
    expect(lists).toHaveLength(1);
    expect(opened).toEqual(Array(3).fill("ws://127.0.0.1:9300/p"));
    refuse = true;
    expect(await cdp.connectToTarget(9300, "P")).toBeNull();
    // The remembered address failed, so the pages were listed again (and that socket failed too).
    expect(lists).toHaveLength(2);
    refuse = false;
    expect(await cdp.connectToTarget(9300, "P")).not.toBeNull();
    expect(lists).toHaveLength(3);
  });

  it("lists pages, connects only to pages with a socket, and reads failures as nothing", async () => {
    const { cdp, opened } = service(async (url) =>
      url.endsWith("/json/list") ? targets : { webSocketDebuggerUrl: "" },
    );
    expect((await cdp.listPageTargets(9300)).map((t) => t.id)).toEqual(["P"]);
    expect(await cdp.connectToTarget(9300, "N")).toBeNull();
    expect(await cdp.connectToTarget(9300, "U")).toBeNull();
    expect(await cdp.connectToTarget(9300, "P")).toBeNull();
    expect(opened).toEqual(["ws://127.0.0.1:9300/p"]);
    expect(await cdp.browserAnswers(9300)).toBe(false);
    expect(await cdp.probeRuntime(9300)).toEqual({ input: false, capture: false, reachable: true });
    const broken = service(async () => ({ not: "a list" })).cdp;
    expect(await broken.listTargets(9300)).toEqual([]);
    expect(await broken.probeRuntime(9300)).toEqual({ input: false, capture: false, reachable: false });
    const failing = service(() => Promise.reject(new Error("CDP HTTP 500"))).cdp;
    expect(await failing.listTargets(9300)).toEqual([]);
    expect(await failing.createPage(9300)).toBeNull();
  });
});
