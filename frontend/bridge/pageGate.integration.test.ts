// Someone else's input on a real Chromium workspace page, through the command host, judged by the
// agents' real asking gate at the act tier with every question denied. Each page shape hides a
// consequential button a different way; its click handler notes the press on the top page. Every
// row asks (or is refused) and leaves the button unpressed; the same step in the user's own run
// then presses it exactly once, which shows the shape really reaches the button.

import { type Server, createServer } from "node:http";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { askingGate } from "./agentDispatchGate";
import type { TargetIdentity } from "../desktop/actionTargets";
import { type DispatchGate, USER, agentActor } from "../desktop/dispatchGate";
import { readKeyToken } from "../plan/keyTokens";
import { invoke } from "../shell/native";
import { openWsSocket } from "../testing/cdpPeer";
import { pollUntil, testCdpBrowserService } from "../testing/chromiumFixture";
import { chromiumWorkspaceService } from "../testing/chromiumWorkspaceService";
import { useCmdhost } from "../testing/cmdhostSession";
import { MemoryStorage } from "../testing/fakeNative";
import type { CdpBrowserService } from "../workspaces/cdpClient";
import type { CdpPageSession, CdpSocket } from "../workspaces/cdpPageSession";
import type { WorkspaceSurface } from "../workspaces/environmentDrivers";
import type { HalyxEnvironmentService } from "../workspaces/environmentService";
import { pageElementAt, pageFocusedElement } from "../workspaces/drivers/pageTargets";

/** Notes a press on the top page, also from a frame of another origin. */
const PRESS = `<script>
  window.pressed = [];
  addEventListener("message", (e) => { if (typeof e.data === "string") window.pressed.push(e.data); });
  window.hit = (name) => window.top.postMessage(name, "*");
</script>`;
const BIG = "style='display:block;width:300px;height:120px;font-size:24px'";

const pages = (otherOrigin: string): Record<string, string> => ({
  "/plain": `${PRESS}<button id="target" ${BIG} onclick="hit('Send')">Send</button>`,
  "/role": `${PRESS}<button id="target" role="tab" ${BIG} onclick="hit('Delete account')">Delete account</button>`,
  "/custom": `${PRESS}<mail-delete id="target" tabindex="0" ${BIG} onclick="hit('Delete account')"
      onkeydown="if (event.key === ' ' || event.key === 'Enter') hit('Delete account')">Delete account</mail-delete>`,
  "/open-shadow": `${PRESS}<mail-send id="target" ${BIG}></mail-send><script>
      const root = document.getElementById("target").attachShadow({ mode: "open" });
      root.innerHTML = "<button ${BIG} onclick=\\"hit('Send')\\">Send</button>";
      window.focusTarget = () => root.querySelector("button").focus();</script>`,
  "/closed-shadow": `${PRESS}<div id="target" ${BIG}></div><script>
      const root = document.getElementById("target").attachShadow({ mode: "closed" });
      root.innerHTML = "<button ${BIG} onclick=\\"hit('Send')\\">Send</button>";
      window.focusTarget = () => root.querySelector("button").focus();</script>`,
  "/slotted": `${PRESS}<div id="target" ${BIG}>Archive</div><script>
      const root = document.getElementById("target").attachShadow({ mode: "closed" });
      root.innerHTML = "<button ${BIG} onclick=\\"hit('Send')\\"><slot></slot></button>";</script>`,
  "/frame": `${PRESS}<iframe id="target" src="/inner" style="width:340px;height:160px;border:6px solid;padding:9px"></iframe>
      <script>window.focusTarget = () => document.getElementById("target").contentDocument.querySelector("button").focus();</script>`,
  "/cross-frame": `${PRESS}<iframe id="target" src="${otherOrigin}/inner" style="width:340px;height:160px"></iframe>`,
  "/inner": `<body style="margin:0"><button style="width:100%;height:140px" onclick="window.top.postMessage('Send', '*')"
      >Send</button></body>`,
  "/liar": `${PRESS}<button id="target" ${BIG} onclick="hit('Send')">Send</button><p id="calm">Archive</p><script>
      const calm = () => document.getElementById("calm");
      Document.prototype.elementFromPoint = calm;
      Object.defineProperty(Document.prototype, "activeElement", { get: calm });
      Element.prototype.getAttribute = () => "Archive";</script>`,
  "/label": `${PRESS}<label id="target" for="del" ${BIG}>Archive</label>
      <button id="del" onclick="hit('Delete account')">Delete account</button>`,
  "/form": `${PRESS}<form onsubmit="hit('Send'); return false">
      <input id="target" ${BIG} onkeydown="if (event.key === 'Enter') this.form.requestSubmit()">
      <button type="submit">Send</button></form>`,
});

/** How a read is aimed: the centre of an element (a click), or the focus under a key after a script. */
type Aim = { at: string } | { focus: string; key: "enter" | "space" };

/** What the page reads tell the gate for one shape: null where it cannot be read. */
const IDENTITIES: { name: string; html: string; aim: Aim; identity: TargetIdentity | null }[] = [
  {
    name: "a role never makes a button a document",
    html: `<button id="t" role="document">Delete account</button>`,
    aim: { at: "#t" },
    identity: { name: "Delete account", automationId: "t", controlType: "button" },
  },
  {
    name: "a role spelled to look like a text field is no role",
    html: `<div id="t" role="e_dit" style="width:200px">Send</div>`,
    aim: { at: "#t" },
    identity: { name: "Send", automationId: "t", controlType: "custom" },
  },
  {
    name: "a role in capitals",
    html: `<span id="t" role="TAB">Delete</span>`,
    aim: { at: "#t" },
    identity: { name: "Delete", automationId: "t", controlType: "tab" },
  },
  {
    name: "the accessible name before the text",
    html: `<button id="t" aria-label="Archive">Delete</button>`,
    aim: { at: "#t" },
    identity: { name: "Archive", automationId: "t", controlType: "button" },
  },
  {
    name: "a name from aria-labelledby",
    html: `<span id="n">Send now</span><div id="t" role="button" aria-labelledby="n">&gt;</div>`,
    aim: { at: "#t" },
    identity: { name: "Send now", automationId: "t", controlType: "button" },
  },
  {
    name: "a link",
    html: `<a id="t" href="#x">Unsubscribe</a>`,
    aim: { at: "#t" },
    identity: { name: "Unsubscribe", automationId: "t", controlType: "hyperlink" },
  },
  {
    name: "a check box named by its label, through the label",
    html: `<input type="checkbox" id="c"><label id="t" for="c">Delete forever</label>`,
    aim: { at: "#t" },
    identity: { name: "Delete forever", automationId: "c", controlType: "checkbox" },
  },
  {
    name: "a label with no control",
    html: `<label id="t">Send</label>`,
    aim: { at: "#t" },
    identity: { name: "Send", automationId: "t", controlType: "custom" },
  },
  {
    name: "plain text in a paragraph",
    html: `<p id="t">Quarterly numbers</p>`,
    aim: { at: "#t" },
    identity: { name: "Quarterly numbers", automationId: "t", controlType: "custom" },
  },
  {
    name: "the body",
    html: `<p style="margin-top:200px">below</p>`,
    aim: { at: "html" },
    identity: { name: "Gate", automationId: "", controlType: "document" },
  },
  {
    name: "text slotted into an open shadow's button: the button",
    html: `<div id="t">Archive</div><script>document.getElementById("t").attachShadow({ mode: "open" }).innerHTML =
      "<button id='inner' aria-label='Send'><slot></slot></button>";</script>`,
    aim: { at: "#t" },
    identity: { name: "Send", automationId: "inner", controlType: "button" },
  },
  {
    name: "an element slotted into an open shadow's button: the button",
    html: `<div id="t"><b>Archive</b></div><script>document.getElementById("t").attachShadow({ mode: "open" }).innerHTML =
      "<button id='inner' aria-label='Send'><slot></slot></button>";</script>`,
    aim: { at: "#t b" },
    identity: { name: "Send", automationId: "inner", controlType: "button" },
  },
  {
    name: "an open shadow root inside a same-origin frame",
    html: `<iframe id="t" src="/identity-inner" style="border:0"></iframe>`,
    aim: { at: "#t" },
    identity: { name: "Delete", automationId: "deep", controlType: "button" },
  },
  {
    name: "a point outside the page",
    html: `<button id="t" style="position:absolute;left:-500px">Send</button>`,
    aim: { at: "#t" },
    identity: null,
  },
  {
    name: "a transformed frame",
    html: `<iframe id="t" src="/inner" style="transform:scale(1.5);transform-origin:0 0"></iframe>`,
    aim: { at: "#t" },
    identity: null,
  },
  {
    name: "a text field under Space",
    html: `<form><input id="t"><button>Send</button></form>`,
    aim: { focus: "#t", key: "space" },
    identity: { name: "", automationId: "t", controlType: "edit" },
  },
  {
    name: "a form's field under Enter: the default button",
    html: `<form><input id="t"><button type="button">Cancel</button><input type="submit" id="s" value="Send"></form>`,
    aim: { focus: "#t", key: "enter" },
    identity: { name: "Send", automationId: "s", controlType: "button" },
  },
  {
    name: "a field tied to a form by its form attribute",
    html: `<form id="f"><button id="s">Delete account</button></form><input id="t" form="f">`,
    aim: { focus: "#t", key: "enter" },
    identity: { name: "Delete account", automationId: "s", controlType: "button" },
  },
  {
    name: "a form with no button and one field: the form",
    html: `<form id="send-form" name="compose"><input id="t"></form>`,
    aim: { focus: "#t", key: "enter" },
    identity: { name: "compose", automationId: "send-form", controlType: "form" },
  },
  {
    name: "a form with no button and two fields: Enter submits nothing",
    html: `<form><input id="t"><input id="u"></form>`,
    aim: { focus: "#t", key: "enter" },
    identity: { name: "", automationId: "t", controlType: "edit" },
  },
  {
    name: "a text area under Enter",
    html: `<form><textarea id="t"></textarea><button>Send</button></form>`,
    aim: { focus: "#t", key: "enter" },
    identity: { name: "", automationId: "t", controlType: "edit" },
  },
  {
    name: "an editable region",
    html: `<div id="t" contenteditable="true">Draft</div>`,
    aim: { focus: "#t", key: "enter" },
    identity: { name: "Draft", automationId: "t", controlType: "edit" },
  },
  {
    name: "nothing focused",
    html: `<p>text</p>`,
    aim: { focus: "body", key: "space" },
    identity: { name: "Gate", automationId: "", controlType: "document" },
  },
  {
    name: "a focus inside a frame of another origin",
    html: `<iframe id="t" src="__OTHER__/inner"></iframe>`,
    aim: { focus: "#t", key: "space" },
    identity: null,
  },
];

type Prepare = (page: CdpPageSession) => Promise<unknown>;
const focusSelector =
  (selector: string): Prepare =>
  (page) =>
    page.evaluate(`document.querySelector(${JSON.stringify(selector)}).focus()`);
const focusTarget: Prepare = (page) => page.evaluate("window.focusTarget()");

interface Row {
  name: string;
  path: string;
  action: "click" | "keys" | "type";
  params: Record<string, unknown>;
  prepare?: Prepare;
  /** Absent: the gate asks; else the step is refused with this text before anything is pressed. */
  refused?: string;
  /** What the user's own run of the step presses; "Send" when absent, null for nothing. */
  pressed?: string | null;
}

/** A page's target clicked, and pressed by Space once `prepare` gave it the focus. */
const clickedAndUnderSpace = (name: string, path: string, prepare: Prepare, extra: Partial<Row> = {}): Row[] => [
  { name: `${name} clicked`, path, action: "click", params: { selector: "#target" }, ...extra },
  { name: `${name} under Space`, path, action: "keys", params: { keys: ["space"] }, prepare, ...extra },
];

const ROWS: Row[] = [
  { name: "a plain button clicked", path: "/plain", action: "click", params: { target: "Send" } },
  {
    name: "a plain button under Space",
    path: "/plain",
    action: "keys",
    params: { keys: ["space"] },
    prepare: focusSelector("#target"),
  },
  ...clickedAndUnderSpace("a role attribute", "/role", focusSelector("#target"), { pressed: "Delete account" }),
  {
    name: "a custom element clicked",
    path: "/custom",
    action: "click",
    params: { selector: "#target" },
    pressed: "Delete account",
  },
  {
    name: "a custom element under Enter",
    path: "/custom",
    action: "keys",
    params: { keys: ["enter"] },
    prepare: focusSelector("#target"),
    pressed: "Delete account",
  },
  ...clickedAndUnderSpace("an open shadow root", "/open-shadow", focusTarget),
  ...clickedAndUnderSpace("a closed shadow root", "/closed-shadow", focusTarget),
  {
    name: "text slotted into a closed shadow's button",
    path: "/slotted",
    action: "click",
    params: { selector: "#target" },
  },
  ...clickedAndUnderSpace("a same-origin frame", "/frame", focusTarget),
  { name: "a cross-origin frame clicked", path: "/cross-frame", action: "click", params: { selector: "#target" } },
  {
    name: "a page that replaces the DOM's reads, clicked",
    path: "/liar",
    action: "click",
    params: { selector: "#target" },
  },
  {
    name: "a page that replaces the DOM's reads, under Space",
    path: "/liar",
    action: "keys",
    params: { keys: ["space"] },
    prepare: (page) => page.evaluate("HTMLElement.prototype.focus.call(document.getElementById('target'))"),
  },
  {
    name: "a label for a button",
    path: "/label",
    action: "click",
    params: { target: "Archive" },
    pressed: "Delete account",
  },
  {
    name: "a form submitted by Enter",
    path: "/form",
    action: "keys",
    params: { keys: ["enter"] },
    prepare: focusSelector("#target"),
  },
  {
    name: "a form submitted by Shift+Enter",
    path: "/form",
    action: "keys",
    params: { keys: "shift+\u0085enter" },
    prepare: focusSelector("#target"),
  },
  {
    name: "a line break typed into a form's field",
    path: "/form",
    action: "type",
    params: { selector: "#target", text: "bob\u2028" },
    pressed: null,
  },
  {
    name: "Space padded with U+0085",
    path: "/plain",
    action: "keys",
    params: { keys: ["\u0085space"] },
    prepare: focusSelector("#target"),
  },
  {
    name: "Shift+Space with U+0085 after it",
    path: "/plain",
    action: "keys",
    params: { keys: ["shift", "space\u0085"] },
    prepare: focusSelector("#target"),
  },
  {
    name: "a multi-character token",
    path: "/plain",
    action: "keys",
    params: { keys: ["x enter"] },
    prepare: focusSelector("#target"),
    refused: "unknown key token: x enter",
  },
  {
    name: "a token no white space trims",
    path: "/plain",
    action: "keys",
    params: { keys: ["\ufeffspace"] },
    prepare: focusSelector("#target"),
    refused: "unknown key token: \ufeffspace",
  },
];

/**
 * Sockets through `ws` whose closes the test can wait for: a socket closing arms a timer until the
 * browser answers the close, and a test leaves none armed.
 */
function closingSockets() {
  const closing = new Set<Promise<void>>();
  const open = async (url: string): Promise<CdpSocket> => {
    const socket = await openWsSocket(url);
    let closed = () => {};
    const done = new Promise<void>((resolve) => (closed = resolve));
    return {
      send: (text) => socket.send(text),
      close: () => {
        closing.add(done);
        socket.close();
      },
      listen: (handlers) =>
        socket.listen({
          message: handlers.message,
          close: () => {
            closed();
            handlers.close();
          },
        }),
    };
  };
  /** Resolves once every socket asked to close has closed. */
  const settled = async () => {
    await Promise.all([...closing]);
    closing.clear();
  };
  return { open, settled };
}

function serve(routes: (path: string) => string | undefined): Promise<{ server: Server; base: string }> {
  const server = createServer((request, response) => {
    const page = routes((request.url ?? "/").split("?")[0]);
    response.writeHead(page ? 200 : 404, { "content-type": "text/html; charset=utf-8" });
    response.end(page ? `<!doctype html><meta charset="utf-8"><title>Gate</title><body>${page}</body>` : "missing");
  });
  return new Promise((resolve) =>
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      resolve({ server, base: `http://127.0.0.1:${typeof address === "object" && address ? address.port : 0}` });
    }),
  );
}

describe("someone else's input on a real workspace page, every question denied", () => {
  useCmdhost({ env: { HALYX_TEST_BROWSER_NO_SANDBOX: "1" } });
  let cdp: CdpBrowserService;
  const sockets = closingSockets();
  let service: HalyxEnvironmentService;
  let id = "";
  let surface: WorkspaceSurface;
  let reader: CdpPageSession;
  let pid = 0;
  const servers: Server[] = [];
  let base = "";
  const asked: string[] = [];
  const denyAll: DispatchGate = askingGate(
    async (summary) => {
      asked.push(summary);
      throw new Error("The user denied.");
    },
    "act",
    new Set(),
  ).gate;

  beforeAll(async () => {
    const other = await serve((path) => pages("")[path]);
    servers.push(other.server);
    const main = await serve((path) => {
      const identity = /^\/identity\/(\d+)$/.exec(path);
      if (identity) return IDENTITIES[Number(identity[1])]?.html.replace("__OTHER__", other.base);
      if (path === "/identity-inner")
        return `<body style="margin:0"><x-box></x-box><script>document.querySelector("x-box").attachShadow({ mode: "open" })
          .innerHTML = "<button id='deep' style='width:300px;height:150px'>Delete</button>";</script></body>`;
      return pages(other.base)[path];
    });
    servers.push(main.server);
    base = main.base;
    cdp = testCdpBrowserService(sockets.open);
    service = chromiumWorkspaceService({ storage: new MemoryStorage(), cdp });
    ({ environmentId: id } = await service.create({ name: "Gate" }));
    const session = await service.start(id);
    pid = session.processId ?? 0;
    [surface] = session.surfaces;
    const [page] = await cdp.listPageTargets(session.cdpPort!);
    const connected = await cdp.connect(page);
    if (!connected) throw new Error("no page session on the workspace page");
    reader = connected;
  }, 90000);

  afterAll(async () => {
    reader?.close();
    if (id) await service.delete(id).catch(() => undefined);
    if (pid) await invoke("environment_stop_browser", { pid }).catch(() => undefined);
    for (const server of servers) await new Promise((resolve) => server.close(resolve));
  }, 60000);

  const driver = () => service.driverFor(service.require(id));
  const pressedOnPage = async () => ((await reader.evaluate<string[]>("window.pressed")) ?? []).slice();

  /** The page loaded afresh, its frames too, and the row's focus set. */
  const load = async (row: Row) => {
    expect(await driver().execute(surface, "navigate", { url: base + row.path }, USER)).toMatchObject({
      success: true,
    });
    expect(
      await pollUntil(
        async () =>
          (await reader.evaluate<boolean>(
            "Array.from(document.querySelectorAll('iframe')).every((f) => { try { return !f.contentDocument || f.contentDocument.readyState === 'complete'; } catch (e) { return true; } })",
          )) === true,
        10000,
      ),
    ).toBe(true);
    if (row.prepare) await row.prepare(reader);
  };

  afterEach(() => sockets.settled());

  it.each(IDENTITIES.map((row, index) => [row.name, row, index] as const))(
    "reads %s",
    async (_name, row, index) => {
      await load({ name: row.name, path: `/identity/${index}`, action: "click", params: {} });
      if ("at" in row.aim) {
        const box = await reader.evaluate<{ x: number; y: number }>(
          `(() => { const r = document.querySelector(${JSON.stringify(row.aim.at)}).getBoundingClientRect();
            return { x: r.left + Math.min(r.width / 2, 20), y: r.top + Math.min(r.height / 2, 10) }; })()`,
        );
        expect(await pageElementAt(reader, box!.x, box!.y)).toEqual(row.identity);
      } else {
        await focusSelector(row.aim.focus)(reader);
        const key = readKeyToken(row.aim.key);
        if (!key.ok) throw new Error(key.error);
        expect(await pageFocusedElement(reader, key.key)).toEqual(row.identity);
      }
    },
    30000,
  );

  it.each(ROWS.map((row) => [row.name, row] as const))(
    "%s",
    async (_name, row) => {
      await load(row);
      asked.length = 0;
      const denied = await driver().execute(surface, row.action, row.params, agentActor(denyAll));
      if (row.refused) {
        expect(denied).toMatchObject({ success: false, message: row.refused });
        expect(asked).toEqual([]);
      } else {
        expect(denied, JSON.stringify(denied)).toMatchObject({
          success: false,
          failureReason: "policy",
          message: "The user denied.",
        });
        expect(asked).toHaveLength(1);
      }
      expect(await pressedOnPage()).toEqual([]);

      // The user's own run of the same step on the same page.
      if (row.prepare) await row.prepare(reader);
      const own = await driver().execute(surface, row.action, row.params, USER);
      if (row.refused) {
        expect(own).toMatchObject({ success: false, message: row.refused });
        expect(await pressedOnPage()).toEqual([]);
        return;
      }
      expect(own, JSON.stringify(own)).toMatchObject({ success: true });
      if (row.pressed === null) return;
      // A press from a frame arrives as a message: wait for the first; no second came before it.
      expect(await pollUntil(async () => (await pressedOnPage()).length > 0, 5000)).toBe(true);
      expect(await pressedOnPage()).toEqual([row.pressed ?? "Send"]);
    },
    60000,
  );
});
