// One DevTools connection to one target: request ids, time-outs, events, and the page operations
// the workspaces and desktop automation use. Every operation but `send` answers false or null on
// failure instead of throwing.

import { browserTimers, type TimerApi } from "../common/clock";
import { buildFindElementExpression, type ElementLocator, type FoundElement, isFoundElement } from "./cdpElementScript";
import { descriptorOfKey, modifierBitOfKey } from "./cdpKeys";
import { readChord } from "../plan/keyTokens";
import { asError } from "../common/errorText";

export const CDP_COMMAND_TIMEOUT_MS = 10000;
export const CDP_NAVIGATE_TIMEOUT_MS = 15000;

/** An open socket as the session uses it; `listen` is called once, right after opening. */
export interface CdpSocket {
  send(text: string): void;
  close(): void;
  listen(handlers: { message(text: string): void; close(): void }): void;
}

type Params = Record<string, unknown>;
type EventHandler = (params: Params) => void;

interface Pending {
  resolve(value: Params): void;
  reject(error: Error): void;
  timer: unknown;
}

function isObject(value: unknown): value is Params {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** True when `path` is `folder` or inside it, with "." dropped and ".." resolved; relative paths never are. */
export function isPathInsideFolder(path: string, folder: string): boolean {
  if (path.includes("\0") || folder.includes("\0")) return false;
  const windows = /^([a-z]:[\\/]|\\\\)/i.test(folder);
  const split = (text: string): string[] | null => {
    const parts: string[] = [];
    for (const part of text.split(windows ? /[\\/]/ : "/")) {
      if (part === "" || part === ".") continue;
      if (part === "..") {
        if (parts.length === 0) return null;
        parts.pop();
      } else parts.push(windows ? part.toLowerCase() : part);
    }
    return parts;
  };
  const absolute = windows ? /^([a-z]:[\\/]|\\\\)/i : /^\//;
  if (!absolute.test(path) || !absolute.test(folder)) return false;
  if (windows && path.slice(0, 2).toLowerCase() !== folder.slice(0, 2).toLowerCase()) return false;
  const inner = split(path);
  const outer = split(folder);
  if (!inner || !outer || inner.length < outer.length) return false;
  return outer.every((part, index) => inner[index] === part);
}

/** The remote objects of one element read, released together when the read ends. */
const ELEMENT_READ_GROUP = "halyx-element-read";
const ELEMENT_READ_WORLD = "halyx-element-read";

function remoteObjectId(answer: Params): string | null {
  return isObject(answer.result) && typeof answer.result.objectId === "string" ? answer.result.objectId : null;
}

/** A DOM.describeNode answer for a node with a closed shadow root. */
function hostsClosedShadowRoot(answer: Params): boolean {
  const node = isObject(answer.node) ? answer.node : {};
  const roots = Array.isArray(node.shadowRoots) ? node.shadowRoots : [];
  return roots.some(
    (root) => !isObject(root) || (root.shadowRootType !== "open" && root.shadowRootType !== "user-agent"),
  );
}

export class CdpPageSession {
  private nextId = 1;
  private readonly pending = new Map<number, Pending>();
  private readonly handlers = new Map<string, Set<EventHandler>>();
  private closed = false;

  constructor(
    private readonly socket: CdpSocket,
    private readonly timers: TimerApi = browserTimers,
  ) {
    socket.listen({ message: (text) => this.receive(text), close: () => this.socketClosed() });
  }

  get isClosed(): boolean {
    return this.closed;
  }

  send(method: string, params: Params = {}): Promise<Params> {
    if (this.closed) return Promise.reject(new Error("CDP session closed"));
    const id = this.nextId++;
    return new Promise<Params>((resolve, reject) => {
      const timer = this.timers.setTimeout(() => {
        this.pending.delete(id);
        reject(new Error(`CDP ${method} timed out`));
      }, CDP_COMMAND_TIMEOUT_MS);
      this.pending.set(id, { resolve, reject, timer });
      try {
        this.socket.send(JSON.stringify({ id, method, params }));
      } catch (error) {
        this.timers.clearTimeout(timer);
        this.pending.delete(id);
        reject(asError(error));
      }
    });
  }

  /** Calls `handler` for every event of that method; answers the removal. */
  on(method: string, handler: EventHandler): () => void {
    let set = this.handlers.get(method);
    if (!set) this.handlers.set(method, (set = new Set()));
    set.add(handler);
    return () => set.delete(handler);
  }

  close(): void {
    this.closed = true;
    this.rejectAll("CDP socket closed");
    try {
      this.socket.close();
    } catch {
      // already closed
    }
  }

  private receive(text: string): void {
    let message: unknown;
    try {
      message = JSON.parse(text);
    } catch {
      return;
    }
    if (!isObject(message)) return;
    if (typeof message.id === "number") {
      const entry = this.pending.get(message.id);
      if (!entry) return;
      this.pending.delete(message.id);
      this.timers.clearTimeout(entry.timer);
      if (message.error !== undefined) {
        const detail =
          isObject(message.error) && typeof message.error.message === "string" ? message.error.message : "";
        entry.reject(new Error(detail || "CDP error"));
      } else entry.resolve(isObject(message.result) ? message.result : {});
      return;
    }
    if (typeof message.method === "string") {
      const params = isObject(message.params) ? message.params : {};
      for (const handler of [...(this.handlers.get(message.method) ?? [])]) {
        try {
          handler(params);
        } catch {
          // a failing handler does not stop the others
        }
      }
    }
  }

  private socketClosed(): void {
    this.closed = true;
    this.rejectAll("CDP socket closed");
  }

  private rejectAll(message: string): void {
    const entries = [...this.pending.values()];
    this.pending.clear();
    for (const entry of entries) {
      this.timers.clearTimeout(entry.timer);
      entry.reject(new Error(message));
    }
  }

  private async attempt<T>(run: () => Promise<T>, fallback: T): Promise<T> {
    try {
      return await run();
    } catch {
      return fallback;
    }
  }

  /**
   * Waits for the main frame's load after `begin` answered its frame id; a navigation error or a
   * sub-frame's events never count.
   */
  private async loadAfter(begin: () => Promise<string | null>, timeoutMs: number): Promise<boolean> {
    const stopped = new Set<string>();
    let loaded = false;
    let mainFrame: string | null = null;
    let settle: ((ok: boolean) => void) | null = null;
    const check = () => {
      if (mainFrame !== null && (loaded || stopped.has(mainFrame))) settle?.(true);
    };
    const removals = [
      this.on("Page.loadEventFired", () => {
        loaded = true;
        check();
      }),
      this.on("Page.frameStoppedLoading", (params) => {
        if (typeof params.frameId === "string") stopped.add(params.frameId);
        check();
      }),
    ];
    let timer: unknown = null;
    try {
      await this.send("Page.enable");
      const done = new Promise<boolean>((resolve) => {
        settle = resolve;
        timer = this.timers.setTimeout(() => resolve(false), timeoutMs);
      });
      mainFrame = await begin();
      if (mainFrame === null) return false;
      check();
      return await done;
    } catch {
      return false;
    } finally {
      if (timer !== null) this.timers.clearTimeout(timer);
      for (const remove of removals) remove();
    }
  }

  navigate(url: string, timeoutMs = CDP_NAVIGATE_TIMEOUT_MS): Promise<boolean> {
    return this.loadAfter(async () => {
      const answer = await this.send("Page.navigate", { url });
      if (typeof answer.errorText === "string" && answer.errorText !== "") return null;
      return typeof answer.frameId === "string" ? answer.frameId : null;
    }, timeoutMs);
  }

  reload(timeoutMs = CDP_NAVIGATE_TIMEOUT_MS): Promise<boolean> {
    return this.loadAfter(async () => {
      const tree = await this.send("Page.getFrameTree");
      const frame = isObject(tree.frameTree) && isObject(tree.frameTree.frame) ? tree.frameTree.frame : {};
      await this.send("Page.reload", { ignoreCache: false });
      return typeof frame.id === "string" ? frame.id : null;
    }, timeoutMs);
  }

  evaluate<T = unknown>(expression: string): Promise<T | null> {
    return this.attempt(async () => {
      const answer = await this.send("Runtime.evaluate", { expression, returnByValue: true, awaitPromise: false });
      if (answer.exceptionDetails !== undefined || !isObject(answer.result)) return null;
      const value = answer.result.value;
      return value === undefined ? null : (value as T);
    }, null);
  }

  async isResponsive(): Promise<boolean> {
    return (await this.evaluate("1 + 1")) === 2;
  }

  async innerText(): Promise<string | null> {
    const text = await this.evaluate("document.body ? document.body.innerText : ''");
    return typeof text === "string" && text.trim() !== "" ? text : null;
  }

  async currentUrl(): Promise<string | null> {
    const href = await this.evaluate("location.href");
    return typeof href === "string" && href !== "" ? href : null;
  }

  async pageInfo(): Promise<{ url: string; title: string } | null> {
    const info = await this.evaluate("({ url: location.href, title: document.title })");
    return isObject(info) && typeof info.url === "string" && typeof info.title === "string"
      ? { url: info.url, title: info.title }
      : null;
  }

  /**
   * Reads an element the page script `locate` finds, without trusting the page to say what it is.
   * `locate` evaluates to null (nothing readable) or an array: the element to describe first, then
   * every element on its way to the root that may host a shadow root. Any of them hosting a
   * closed shadow root (which the page's own script cannot see into) makes the element unreadable.
   * `describe` is a function declaration called with the element as `this`; its value is the answer.
   */
  async readElement(locate: string, describe: string): Promise<unknown | null> {
    try {
      // A world of its own: the page's script cannot replace the DOM functions the read calls.
      const tree = await this.send("Page.getFrameTree");
      const frame = isObject(tree.frameTree) && isObject(tree.frameTree.frame) ? tree.frameTree.frame.id : undefined;
      if (typeof frame !== "string") return null;
      const world = await this.send("Page.createIsolatedWorld", { frameId: frame, worldName: ELEMENT_READ_WORLD });
      if (typeof world.executionContextId !== "number") return null;
      const located = await this.send("Runtime.evaluate", {
        expression: locate,
        contextId: world.executionContextId,
        returnByValue: false,
        objectGroup: ELEMENT_READ_GROUP,
      });
      const listId = remoteObjectId(located);
      if (located.exceptionDetails !== undefined || listId === null) return null;
      const listed = await this.send("Runtime.getProperties", { objectId: listId, ownProperties: true });
      const entries = Array.isArray(listed.result) ? listed.result : [];
      const ids = new Map<string, string>();
      for (const entry of entries)
        if (isObject(entry) && typeof entry.name === "string" && /^\d+$/.test(entry.name)) {
          const id = isObject(entry.value) ? entry.value.objectId : undefined;
          if (typeof id === "string") ids.set(entry.name, id);
        }
      const element = ids.get("0");
      if (element === undefined) return null;
      const nodes = await Promise.all([...ids.values()].map((objectId) => this.send("DOM.describeNode", { objectId })));
      if (nodes.some(hostsClosedShadowRoot)) return null;
      const described = await this.send("Runtime.callFunctionOn", {
        objectId: element,
        functionDeclaration: describe,
        returnByValue: true,
      });
      if (described.exceptionDetails !== undefined || !isObject(described.result)) return null;
      return described.result.value ?? null;
    } catch {
      return null;
    } finally {
      await this.send("Runtime.releaseObjectGroup", { objectGroup: ELEMENT_READ_GROUP }).catch(() => undefined);
    }
  }

  async findElement(locator: ElementLocator): Promise<FoundElement | null> {
    const found = await this.evaluate(buildFindElementExpression(locator));
    return isFoundElement(found) ? found : null;
  }

  async focusElement(locator: ElementLocator): Promise<boolean> {
    return (await this.evaluate(buildFindElementExpression(locator, true))) === true;
  }

  clickAt(x: number, y: number, button: "left" | "right" | "middle" = "left", clickCount = 1): Promise<boolean> {
    const buttons = button === "right" ? 2 : button === "middle" ? 4 : 1;
    return this.attempt(async () => {
      await this.send("Input.dispatchMouseEvent", { type: "mouseMoved", x, y });
      for (const type of ["mousePressed", "mouseReleased"])
        await this.send("Input.dispatchMouseEvent", { type, x, y, button, clickCount, buttons });
      return true;
    }, false);
  }

  insertText(text: string): Promise<boolean> {
    return this.attempt(async () => {
      await this.send("Input.insertText", { text });
      return true;
    }, false);
  }

  /**
   * Presses a chord's keys with its modifiers held. The whole chord is read first: one token the
   * key reading refuses presses nothing (the page action reports the refusal's text).
   */
  pressKeys(keys: readonly string[]): Promise<boolean> {
    const chord = readChord(keys);
    if (keys.length === 0 || !chord.ok) return Promise.resolve(false);
    const mask = chord.keys.reduce((bits, key) => bits | modifierBitOfKey(key), 0);
    const plain = chord.keys.filter((key) => modifierBitOfKey(key) === 0);
    return this.attempt(async () => {
      for (const pressed of plain) {
        const key = descriptorOfKey(pressed);
        const common = {
          modifiers: mask,
          key: key.key,
          code: key.code,
          windowsVirtualKeyCode: key.vk,
          nativeVirtualKeyCode: key.vk,
        };
        const withText = key.text !== undefined && key.text !== "" && mask === 0;
        await this.send("Input.dispatchKeyEvent", {
          type: key.text ? "keyDown" : "rawKeyDown",
          ...common,
          ...(withText ? { text: key.text, unmodifiedText: key.text } : {}),
        });
        await this.send("Input.dispatchKeyEvent", { type: "keyUp", ...common });
      }
      return true;
    }, false);
  }

  scrollBy(deltaY: number, x?: number, y?: number): Promise<boolean> {
    return this.attempt(async () => {
      let atX = x;
      let atY = y;
      if (atX === undefined || atY === undefined) {
        const size = await this.evaluate("({ w: window.innerWidth, h: window.innerHeight })");
        const width = isObject(size) && typeof size.w === "number" ? size.w : 800;
        const height = isObject(size) && typeof size.h === "number" ? size.h : 600;
        atX ??= Math.max(1, Math.floor(width / 2));
        atY ??= Math.max(1, Math.floor(height / 2));
      }
      await this.send("Input.dispatchMouseEvent", { type: "mouseWheel", x: atX, y: atY, deltaX: 0, deltaY });
      return true;
    }, false);
  }

  captureScreenshot(): Promise<string | null> {
    return this.attempt(async () => {
      const answer = await this.send("Page.captureScreenshot", { format: "png" });
      return typeof answer.data === "string" && answer.data !== "" ? answer.data : null;
    }, null);
  }

  setDownloadPath(path: string): Promise<boolean> {
    return this.attempt(async () => {
      await this.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: path });
      return true;
    }, false);
  }

  /**
   * Hands files to a page's file input. The files must lie inside `folder` (the workspace's files
   * or downloads): a page gets nothing else of the host this way.
   */
  setFileInputFiles(selector: string, files: readonly string[], folder: string): Promise<boolean> {
    if (files.length === 0 || !files.every((file) => isPathInsideFolder(file, folder))) return Promise.resolve(false);
    return this.attempt(async () => {
      await this.send("DOM.enable");
      const documentAnswer = await this.send("DOM.getDocument", { depth: 0 });
      const root = isObject(documentAnswer.root) ? documentAnswer.root.nodeId : undefined;
      if (typeof root !== "number") return false;
      const found = await this.send("DOM.querySelector", { nodeId: root, selector });
      if (typeof found.nodeId !== "number" || found.nodeId === 0) return false;
      await this.send("DOM.setFileInputFiles", { files: [...files], nodeId: found.nodeId });
      return true;
    }, false);
  }
}
