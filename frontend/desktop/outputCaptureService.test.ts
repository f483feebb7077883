import { USER } from "./dispatchGate";
import { describe, expect, it } from "vitest";
import type { CaptureContext } from "../plan/run";
import type { PostState } from "../plan/postState";
import type { OutputCapture } from "../plan/planTypes";
import {
  CLIPBOARD_CAPTURE_MAX_CHARS,
  type CaptureSurface,
  NO_WORKSPACE_FRAME,
  NO_WORKSPACE_PAGE,
  OutputCaptureService,
  type ElementProbeAnswer,
  hostClipboardRefusal,
} from "./outputCaptureService";

const host: CaptureContext = {
  priorOutputs: [],
  executionTarget: { kind: "host" },
  phaseLabel: "Read",
  goal: "Read the order",
};
const workspace: CaptureContext = { ...host, executionTarget: { kind: "environment", environmentId: "env1" } };

interface Fakes {
  clipboard?: (string | null)[];
  replies?: (string | Error)[];
  frame?: string | null;
  page?: { text: string; url: string } | null;
  probe?: ElementProbeAnswer | null;
  postState?: PostState | null;
  surface?: CaptureSurface | null;
  /** Host sessions, the most recently used first; ["native_10"] when absent. */
  sessions?: string[];
}

function service(f: Fakes) {
  const hostCalls: string[] = [];
  // The window each desktop call went to, as "<call> <window>".
  const windows: string[] = [];
  const sessions = f.sessions ?? ["native_10"];
  const prompts: { prompt: string; task: string }[] = [];
  const clipboard = [...(f.clipboard ?? [])];
  const svc = new OutputCaptureService({
    generate: async (prompt, task) => {
      prompts.push({ prompt, task });
      const next = f.replies?.shift();
      if (next === undefined || next instanceof Error) throw next ?? new Error("no reply");
      return next;
    },
    executeAction: async (action, params) => {
      hostCalls.push(`${action} ${JSON.stringify(params.keys ?? "")}`);
      windows.push(`${action} ${String(params.windowId)}`);
      return { success: true };
    },
    readClipboardText: async () => {
      hostCalls.push("clipboard");
      return clipboard.length > 1 ? clipboard.shift()! : (clipboard[0] ?? null);
    },
    cdpScrapePage: async (windowId) => (hostCalls.push("cdp"), windows.push(`cdp ${windowId}`), f.page ?? null),
    mirrorFrame: async () => (hostCalls.push("frame"), f.frame ?? null),
    probeElement: async () => (hostCalls.push("probe"), f.probe ?? null),
    postState: async (windowId) => (
      hostCalls.push("postState"),
      windows.push(`postState ${windowId}`),
      f.postState ?? null
    ),
    hostSessionWindowIds: () => sessions,
    bestNativeSessionWindowId: () => sessions[0] ?? null,
    primaryTrackedWindowId: () => sessions[0] ?? null,
    surfaces: { surfaceFor: async () => f.surface ?? null },
    sleep: async () => {},
  });
  return { svc, hostCalls, prompts, windows };
}

const capture = (patch: Partial<OutputCapture>): OutputCapture => ({
  method: "clipboard",
  format: "text",
  storageKey: "order",
  ...patch,
});

describe("the window a host capture acts on", () => {
  // The mail window was tracked last, so it is the most recently used session.
  const sessions = ["native_mail", "native_editor"];
  const inPhase = (windowId?: string): CaptureContext => ({ ...host, ...(windowId ? { windowId } : {}) });
  const titled = (title: string): PostState => ({
    foreground: { windowId: "native_editor", fingerprint: "f", title, processName: "editor.exe" },
    appeared: [],
    disappeared: [],
    capturedAt: 0,
    captureLatencyMs: 0,
    partial: false,
  });

  it.each([
    [
      "page_text on the editor",
      "page_text",
      "native_editor",
      ["cdp native_editor", "focus native_editor", "keys native_editor", "keys native_editor", "keys native_editor"],
    ],
    ["selection_copy on the editor", "selection_copy", "native_editor", ["keys native_editor"]],
    [
      "page_text of a phase with no window",
      "page_text",
      undefined,
      ["cdp native_mail", "focus native_mail", "keys native_mail", "keys native_mail", "keys native_mail"],
    ],
    ["page_text on a window no session tracks", "page_text", "native_gone", []],
  ] as const)("%s copies from that window only", async (_name, method, windowId, expected) => {
    const { svc, windows } = service({ clipboard: ["before", "Dear team,\n"], sessions });
    await svc.capture(capture({ method }), "p1", inPhase(windowId), USER);
    expect(windows.filter((call) => !call.startsWith("postState"))).toEqual(expected);
  });

  it("reads the context of the phase's window, not the last tracked one", async () => {
    const { svc, windows } = service({ sessions, postState: titled("Untitled - Editor") });
    const out = await svc.capture(capture({ method: "page_text" }), "p1", inPhase("native_editor"), USER);
    expect(windows).toContain("postState native_editor");
    expect(windows.some((call) => call.includes("native_mail"))).toBe(false);
    expect(out).toMatchObject({ captureKind: "context", extractedData: { order: "Untitled - Editor" } });
  });
});

describe("host captures", () => {
  it("caps copied text and labels it deterministic", async () => {
    const { svc } = service({ clipboard: ["x".repeat(20000)] });
    const out = await svc.capture(capture({}), "p1", host, USER);
    expect(out).toMatchObject({ phaseId: "p1", confidence: 0.9, captureKind: "deterministic" });
    expect((out.extractedData.order as string).length).toBe(CLIPBOARD_CAPTURE_MAX_CHARS);
    expect(out.rawContent?.length).toBe(CLIPBOARD_CAPTURE_MAX_CHARS);
  });

  it.each([
    [
      "a structured clipboard reply",
      capture({ format: "json" }),
      ['{"extracted":{"id":"42"},"confidence":0.99}'],
      { confidence: 0.95, captureKind: "deterministic", extractedData: { id: "42" } },
    ],
    [
      "a structured reply without confidence",
      capture({ validationPrompt: "an id" }),
      ['{"extracted":{"id":"42"}}'],
      { confidence: 0.85 },
    ],
    [
      "a failed structuring call",
      capture({ format: "table" }),
      [new Error("HTTP 500")],
      { confidence: 0.9, extractedData: { order: "Order 42" } },
    ],
  ])("%s", async (_name, what, replies, expected) => {
    const { svc, prompts } = service({ clipboard: ["Order 42"], replies });
    expect(await svc.capture(what, "p1", host, USER)).toMatchObject(expected);
    expect(prompts[0].task).toBe("reasoning");
    expect(prompts[0].prompt).toContain('Captured clipboard text:\n"""\nOrder 42\n"""');
  });

  it("takes an unchanged clipboard after a copy for no result, and falls back with a context reading", async () => {
    const { svc, hostCalls } = service({ clipboard: ["hunter2", "hunter2"] });
    const out = await svc.capture(capture({ method: "selection_copy" }), "p1", host, USER);
    expect(hostCalls.slice(0, 3)).toEqual(["clipboard", 'keys ["ctrl","c"]', "clipboard"]);
    expect(out).toEqual({
      phaseId: "p1",
      extractedData: { order: "hunter2" },
      rawContent: "clipboard_fallback (freshness unknown): hunter2",
      content: "hunter2",
      confidence: 0.5,
      captureKind: "context",
    });
  });

  it("copies the whole page for page_text, DevTools text first", async () => {
    const copied = service({ clipboard: ["old", "Order 42"] });
    expect(await copied.svc.capture(capture({ method: "page_text" }), "p1", host, USER)).toMatchObject({
      extractedData: { order: "Order 42" },
      rawContent: "Order 42",
      confidence: 0.9,
      captureKind: "deterministic",
    });
    expect(copied.hostCalls).toEqual([
      "cdp",
      "clipboard",
      'focus ""',
      'keys ["ctrl","a"]',
      'keys ["ctrl","c"]',
      'keys ["escape"]',
      "clipboard",
    ]);
    const scraped = service({ page: { text: "Page body", url: "https://example.com/" } });
    expect(await scraped.svc.capture(capture({ method: "page_text" }), "p1", host, USER)).toMatchObject({
      extractedData: { order: "Page body", _url: "https://example.com/" },
      confidence: 0.95,
    });
  });

  it("reads a mirror frame with vision, and falls back when the call fails", async () => {
    const seen = service({ frame: "PNG", replies: ['{"rawSummary":"Order 42 shipped"}'] });
    expect(await seen.svc.capture(capture({ method: "screen_read" }), "p1", host, USER)).toMatchObject({
      extractedData: { order: "Order 42 shipped" },
      rawContent: "Order 42 shipped",
      confidence: 0.75,
      captureKind: "vision",
    });
    expect(seen.prompts[0].task).toBe("vision");
    const failing = service({
      frame: "PNG",
      replies: [new Error("HTTP 503"), '{"extracted":{"order":"42"},"rawSummary":"guess","confidence":0.8}'],
    });
    expect(await failing.svc.capture(capture({ method: "screen_read" }), "p1", host, USER)).toMatchObject({
      extractedData: { order: "42" },
      rawContent: "INFERRED (no capture available): guess",
      confidence: 0.4,
      captureKind: "inferred",
    });
    expect(failing.prompts[1].prompt).toContain("Note: HTTP 503");
  });

  it("uses the UI Automation context before a guess, and answers unavailable when nothing works", async () => {
    const state: PostState = {
      foreground: { windowId: "native_10", fingerprint: "", title: "Order 42 - Editor", processName: "editor.exe" },
      focusedElement: { identity: {} as never, enabled: true, visible: true, value: "  shipped  " },
      appeared: [{ windowId: "native_30", fingerprint: "", title: "Save As", processName: "editor.exe" }],
      disappeared: [],
      capturedAt: 0,
      captureLatencyMs: 3,
      partial: false,
    };
    const context = service({ postState: state });
    expect(await context.svc.capture(capture({ method: "screen_read" }), "p1", host, USER)).toMatchObject({
      extractedData: { order: "Order 42 - Editor | focused: shipped | appeared: Save As" },
      rawContent: "uia_context: Order 42 - Editor | focused: shipped | appeared: Save As",
      confidence: 0.5,
      captureKind: "context",
    });
    const nothing = service({ replies: [new Error("offline")] });
    expect(await nothing.svc.capture(capture({ method: "screen_read" }), "p1", host, USER)).toEqual({
      phaseId: "p1",
      extractedData: { order: "capture_unavailable" },
      rawContent: "No screen capture available",
      confidence: 0.1,
      captureKind: "unavailable",
    });
  });
});

describe("element probes", () => {
  const probe = (expect: "exists" | "enabled" | "visible") =>
    capture({
      method: "element_state",
      elementProbe: { anchor: { automationId: "status" }, expect, windowId: "native_10" },
    });

  it.each([
    [
      "visible",
      { found: true, offscreen: true, enabled: true },
      "element_state_mismatch:visible",
      0.2,
      "element_state visible: fail",
    ],
    ["visible", { found: true, offscreen: false }, "ok", 1, "element_state visible: pass"],
    ["enabled", { found: true, enabled: false }, "element_state_mismatch:enabled", 0.2, "element_state enabled: fail"],
    ["exists", { found: true }, "ok", 1, "element_state exists: pass"],
  ] as const)("expect %s on %j", async (expectation, answer, value, confidence, raw) => {
    const { svc } = service({ probe: answer });
    expect(await svc.capture(probe(expectation), "p1", host, USER)).toEqual({
      phaseId: "p1",
      extractedData: { order: value },
      rawContent: raw,
      confidence,
      captureKind: "element_state",
    });
  });

  it.each([
    ["screen_read", capture({ method: "screen_read" }), null, { verdict: "unverifiable", method: "vision" }],
    ["clipboard", capture({}), null, { verdict: "unverifiable", method: "none" }],
    [
      "no anchor",
      capture({ method: "element_state", elementProbe: {} }),
      null,
      { verdict: "unverifiable", method: "none" },
    ],
    ["no answer", probe("exists"), null, { verdict: "unverifiable", method: "element_state" }],
    ["not found", probe("exists"), { found: false }, { verdict: "failed", method: "element_state", confidence: 0.2 }],
    [
      "enabled",
      probe("enabled"),
      { found: true, enabled: true },
      { verdict: "verified", method: "element_state", confidence: 1 },
    ],
    [
      "appeared",
      capture({ method: "element_state", elementProbe: { appearedAfter: { name: "Done" }, windowId: "native_10" } }),
      { found: true, offscreen: false },
      { verdict: "verified", method: "element_state", confidence: 1 },
    ],
  ] as const)("verifyStep: %s", async (_name, what, answer, verdict) => {
    const { svc } = service({ probe: answer });
    expect(await svc.verifyStep(what as OutputCapture, host)).toEqual(verdict);
  });
});

describe("Private Workspace captures", () => {
  const surface = (page: { text: string; url?: string } | null, frame: string | null): CaptureSurface => ({
    pageText: async () => page,
    framePng: async () => frame,
    nativeWindowId: null,
  });

  it.each([
    ["clipboard without page text", capture({}), surface(null, "PNG"), hostClipboardRefusal("clipboard")],
    [
      "selection_copy without page text",
      capture({ method: "selection_copy" }),
      surface(null, null),
      hostClipboardRefusal("selection_copy"),
    ],
    ["page_text without a surface", capture({ method: "page_text" }), null, NO_WORKSPACE_PAGE],
    ["page_text without page or frame", capture({ method: "page_text" }), surface(null, null), NO_WORKSPACE_FRAME],
    ["screen_read without a surface", capture({ method: "screen_read" }), null, NO_WORKSPACE_PAGE],
  ])("%s answers unavailable and touches nothing of the host", async (_name, what, found, reason) => {
    const { svc, hostCalls } = service({ surface: found, clipboard: ["host secret"], frame: "HOSTPNG" });
    expect(await svc.capture(what, "p1", workspace, USER)).toMatchObject({
      captureKind: "unavailable",
      rawContent: reason,
      confidence: 0.1,
    });
    expect(hostCalls).toEqual([]);
  });

  it("reads page text, structures it within 0.95, and returns the frame for screenshots", async () => {
    const page = surface({ text: "Order 42", url: "https://shop.test/o/42" }, "PNG");
    const plain = service({ surface: page });
    expect(await plain.svc.capture(capture({ method: "page_text" }), "p1", workspace, USER)).toMatchObject({
      extractedData: { order: "Order 42", _url: "https://shop.test/o/42" },
      confidence: 0.95,
      captureKind: "deterministic",
    });
    const structured = service({ surface: page, replies: ['{"extracted":{"order":"42"},"confidence":0.99}'] });
    expect(
      await structured.svc.capture(capture({ method: "page_text", format: "json" }), "p1", workspace, USER),
    ).toMatchObject({
      extractedData: { order: "42", _url: "https://shop.test/o/42" },
      confidence: 0.95,
    });
    const shot = service({ surface: surface(null, "PNG") });
    expect(
      await shot.svc.capture(capture({ method: "screen_read", format: "screenshot" }), "p1", workspace, USER),
    ).toMatchObject({
      extractedData: { order: "screenshot" },
      screenshot: "PNG",
      confidence: 0.9,
    });
    expect([plain, structured, shot].flatMap((s) => s.hostCalls)).toEqual([]);
  });
});
