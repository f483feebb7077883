// A page session over a scripted socket that answers at once: what the key pressing and the element
// read send, and what they make of the answers.

import { describe, expect, it } from "vitest";
import { manualTimers } from "../testing/manualTimers";
import { CdpPageSession, type CdpSocket } from "./cdpPageSession";

type Sent = { method: string; params: Record<string, unknown> };
type Answer = (sent: Sent) => Record<string, unknown> | { error: string };

function scriptedSession(answer: Answer = () => ({})) {
  const sent: Sent[] = [];
  let handlers: { message(text: string): void; close(): void } | null = null;
  const socket: CdpSocket = {
    send(text) {
      const { id, method, params } = JSON.parse(text) as Sent & { id: number };
      sent.push({ method, params });
      const reply = answer({ method, params });
      queueMicrotask(() =>
        handlers?.message(
          JSON.stringify("error" in reply ? { id, error: { message: reply.error } } : { id, result: reply }),
        ),
      );
    },
    close: () => undefined,
    listen: (h) => void (handlers = h),
  };
  return { session: new CdpPageSession(socket, manualTimers()), sent };
}

describe("pressing keys on a page", () => {
  it.each([
    ["an unknown token anywhere", ["ctrl", "xenter"]],
    ["a character no white space to the native side", ["\ufeffenter"]],
    ["a blank token", ["a", "\u2028"]],
  ])("sends nothing for %s", async (_name, keys) => {
    const { session, sent } = scriptedSession();
    expect(await session.pressKeys(keys)).toBe(false);
    expect(sent).toEqual([]);
  });

  it("presses a token padded with white space the native side trims as its key", async () => {
    const { session, sent } = scriptedSession();
    expect(await session.pressKeys(["\u0085space"])).toBe(true);
    expect(sent.map((s) => [s.params.type, s.params.key, s.params.code])).toEqual([
      ["keyDown", " ", "Space"],
      ["keyUp", " ", "Space"],
    ]);
  });
});

describe("reading an element on a page", () => {
  const describeAnswer = { result: { type: "object", value: { name: "Send", controlType: "button" } } };
  /** A page whose located list holds the element and `hosts` more, each described with `roots`. */
  const page = (roots: unknown[][], overrides: Partial<Record<string, Record<string, unknown>>> = {}): Answer => {
    let described = 0;
    return ({ method }) => {
      if (overrides[method]) return overrides[method];
      if (method === "Page.getFrameTree") return { frameTree: { frame: { id: "main" } } };
      if (method === "Page.createIsolatedWorld") return { executionContextId: 7 };
      if (method === "Runtime.evaluate") return { result: { type: "object", objectId: "list" } };
      if (method === "Runtime.getProperties")
        return {
          result: [
            ...roots.map((_, i) => ({ name: String(i), value: { type: "object", objectId: `el${i}` } })),
            { name: "length", value: { type: "number", value: roots.length } },
          ],
        };
      if (method === "DOM.describeNode") return { node: { nodeId: 0, shadowRoots: roots[described++] ?? [] } };
      if (method === "Runtime.callFunctionOn") return describeAnswer;
      return {};
    };
  };

  it.each([
    ["no shadow root on the way", [[], []], { name: "Send", controlType: "button" }],
    [
      "open and user-agent roots",
      [[], [{ shadowRootType: "open" }, { shadowRootType: "user-agent" }]],
      { name: "Send", controlType: "button" },
    ],
    ["a closed root on a host on the way", [[], [{ shadowRootType: "closed" }]], null],
    ["a root of a type it does not know", [[{ shadowRootType: "sealed" }]], null],
  ])("%s", async (_name, roots, expected) => {
    const { session, sent } = scriptedSession(page(roots));
    expect(await session.readElement("locate()", "function () {}")).toEqual(expected);
    expect(sent.filter((s) => s.method === "DOM.describeNode")).toHaveLength(roots.length);
    // The page script runs in a world of its own, where the page cannot replace what it calls.
    expect(sent.find((s) => s.method === "Runtime.evaluate")?.params).toMatchObject({ contextId: 7 });
    expect(sent.at(-1)).toEqual({
      method: "Runtime.releaseObjectGroup",
      params: { objectGroup: "halyx-element-read" },
    });
  });

  it.each([
    ["nothing located", { "Runtime.evaluate": { result: { type: "object", subtype: "null", value: null } } }],
    ["the page script throws", { "Runtime.evaluate": { result: { type: "object" }, exceptionDetails: { text: "x" } } }],
    ["the description throws", { "Runtime.callFunctionOn": { result: { type: "object" }, exceptionDetails: {} } }],
    ["a node cannot be described", { "DOM.describeNode": { error: "No node with given id found" } }],
    ["no world can be made", { "Page.createIsolatedWorld": { error: "No frame for given id found" } }],
  ])("answers null when %s", async (_name, overrides) => {
    const { session, sent } = scriptedSession(page([[]], overrides as never));
    expect(await session.readElement("locate()", "function () {}")).toBeNull();
    expect(sent.at(-1)?.method).toBe("Runtime.releaseObjectGroup");
  });
});
