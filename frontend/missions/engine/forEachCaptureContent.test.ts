// Loops over every kind of capture as the capture service builds it: the loop types the window's
// content only, never a title, a label, a verdict, a reason or a guess that the capture also holds.

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { USER } from "../../desktop/dispatchGate";
import { type CaptureSurface, OutputCaptureService } from "../../desktop/outputCaptureService";
import type { OutputCapture, PhaseOutput } from "../../plan/planTypes";
import type { PostState, PostStateWindow } from "../../plan/postState";
import type { CaptureContext } from "../../plan/run";
import { DataVaultService } from "../records/dataVaultService";
import { evaluateScheduleWatch } from "../watches/scheduleWatch";
import { capture as captureOf, engineKit, phase, plan, step } from "./engine.testkit";

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => vi.useRealTimers());

interface Desk {
  clipboard?: (string | null)[];
  replies?: string[];
  frame?: string;
  page?: { text: string; url: string };
  probe?: { found: boolean; enabled?: boolean; offscreen?: boolean };
  postState?: PostState;
  surface?: CaptureSurface;
}

function captureService(desk: Desk): OutputCaptureService {
  const clipboard = [...(desk.clipboard ?? [])];
  const replies = [...(desk.replies ?? [])];
  return new OutputCaptureService({
    generate: async () => {
      const reply = replies.shift();
      if (reply === undefined) throw new Error("model unavailable");
      return reply;
    },
    executeAction: async () => ({ success: true }),
    readClipboardText: async () => (clipboard.length > 1 ? clipboard.shift()! : (clipboard[0] ?? null)),
    cdpScrapePage: async () => desk.page ?? null,
    mirrorFrame: async () => desk.frame ?? null,
    probeElement: async () => desk.probe ?? null,
    postState: async () => desk.postState ?? null,
    hostSessionWindowIds: () => ["native_10"],
    bestNativeSessionWindowId: () => "native_10",
    primaryTrackedWindowId: () => "native_10",
    surfaces: { surfaceFor: async () => desk.surface ?? null },
    sleep: async () => {},
  });
}

const editorWindow = (title: string): PostStateWindow => ({
  windowId: "native_10",
  fingerprint: "f",
  title,
  processName: "editor.exe",
});

function screenAfter(focusedValue: string | null): PostState {
  return {
    foreground: editorWindow("Order 42 - Editor"),
    ...(focusedValue !== null
      ? { focusedElement: { identity: {} as never, enabled: true, visible: true, value: focusedValue } }
      : {}),
    appeared: [editorWindow("Save As")],
    disappeared: [],
    capturedAt: 0,
    captureLatencyMs: 0,
    partial: false,
  };
}

const surface = (page: string | null, frame: string | null): CaptureSurface => ({
  pageText: async () => (page === null ? null : { text: page }),
  framePng: async () => frame,
  nativeWindowId: "native_20",
});

const hostContext: CaptureContext = {
  priorOutputs: [],
  executionTarget: { kind: "host" },
  windowId: "native_10",
  phaseLabel: "Read",
  goal: "Read the orders",
};
const workspaceContext: CaptureContext = {
  ...hostContext,
  executionTarget: { kind: "environment", environmentId: "env1" },
};

const spec = (patch: Partial<OutputCapture>): OutputCapture => ({
  method: "clipboard",
  format: "text",
  storageKey: "rows",
  ...patch,
});

const structured = (extracted: Record<string, string>, rawSummary: string) =>
  JSON.stringify({ extracted, rawSummary, confidence: 0.8 });

interface Case {
  name: string;
  capture: Partial<OutputCapture>;
  context?: CaptureContext;
  desk: Desk;
  /** The texts the loop types, one per item. */
  typed: string[];
}

const cases: Case[] = [
  {
    name: "DevTools page text",
    capture: { method: "page_text" },
    desk: { page: { text: "alpha\nbeta", url: "https://shop.example/orders" } },
    typed: ["alpha", "beta"],
  },
  {
    name: "the clipboard",
    capture: { method: "clipboard" },
    desk: { clipboard: ["alpha\nbeta"] },
    typed: ["alpha", "beta"],
  },
  {
    name: "a copied selection",
    capture: { method: "selection_copy" },
    desk: { clipboard: ["older", "alpha\nbeta"] },
    typed: ["alpha", "beta"],
  },
  {
    name: "the clipboard, structured",
    capture: { method: "clipboard", format: "table" },
    desk: { clipboard: ["alpha\nbeta"], replies: [structured({ count: "2" }, "Two rows")] },
    typed: ["alpha", "beta"],
  },
  {
    name: "vision on a frame",
    capture: { method: "screen_read" },
    desk: { frame: "PNG", replies: [structured({ rows: "one\ntwo" }, "")] },
    typed: ["one", "two"],
  },
  {
    name: "the clipboard fallback",
    capture: { method: "screen_read" },
    desk: { clipboard: ["alpha\nbeta"] },
    typed: ["alpha", "beta"],
  },
  {
    name: "a UI Automation context: the focused control's value",
    capture: { method: "screen_read" },
    desk: { postState: screenAfter("  shipped  ") },
    typed: ["shipped"],
  },
  {
    name: "a UI Automation context with no focused value",
    capture: { method: "screen_read" },
    desk: { postState: screenAfter(null) },
    typed: [],
  },
  {
    name: "an element-state mismatch",
    capture: {
      method: "element_state",
      elementProbe: { anchor: { name: "Send" }, expect: "enabled", windowId: "native_10" },
    },
    desk: { probe: { found: true, enabled: false } },
    typed: [],
  },
  {
    name: "an element state that holds",
    capture: { method: "element_state", elementProbe: { anchor: { name: "Send" }, windowId: "native_10" } },
    desk: { probe: { found: true } },
    typed: [],
  },
  {
    name: "a model's inference",
    capture: { method: "screen_read" },
    desk: { replies: [structured({ rows: "alpha\nbeta" }, "alpha")] },
    typed: [],
  },
  { name: "nothing at all (unavailable)", capture: { method: "screen_read" }, desk: {}, typed: [] },
  {
    name: "workspace page text",
    capture: { method: "page_text" },
    context: workspaceContext,
    desk: { surface: surface("alpha\nbeta", null) },
    typed: ["alpha", "beta"],
  },
  {
    name: "workspace page text, structured",
    capture: { method: "page_text", format: "json" },
    context: workspaceContext,
    desk: { surface: surface("alpha\nbeta", null), replies: [structured({ rows: "[]" }, "two")] },
    typed: ["alpha", "beta"],
  },
  {
    name: "workspace vision",
    capture: { method: "structured_extract" },
    context: workspaceContext,
    desk: { surface: surface(null, "PNG"), replies: [structured({}, "one\ntwo")] },
    typed: ["one", "two"],
  },
  {
    name: "a workspace screenshot",
    capture: { method: "screen_read", format: "screenshot" },
    context: workspaceContext,
    desk: { surface: surface(null, "PNG") },
    typed: [],
  },
  {
    name: "the host clipboard refused in a workspace",
    capture: { method: "clipboard" },
    context: workspaceContext,
    desk: { surface: surface(null, null) },
    typed: [],
  },
];

// Texts only a capture's diagnosis holds: titles, labels, verdicts, reasons, guesses, placeholders.
const DIAGNOSIS =
  /^ok$|Order 42|Editor|Save As|focused:|appeared:|uia_context|clipboard_fallback|element_state|INFERRED|capture_unavailable|screenshot|Private Workspace|No screen capture|Two rows/;

async function captured(row: Case): Promise<PhaseOutput> {
  const service = captureService(row.desk);
  return service.capture(spec(row.capture), "p1", row.context ?? hostContext, USER);
}

describe("a loop over each kind of capture", () => {
  it.each(cases.map((row) => [row.name, row] as const))("%s: types its content only", async (_name, row) => {
    const output = await captured(row);
    const kit = engineKit();
    kit.captures.set("rows", output);
    kit.engine.loadPlan(
      plan([
        phase("p1", [step("read", "click", {}, { outputCapture: captureOf("rows") })]),
        phase("p2", [step("each", "type", { text: "{{item}}" })], {
          forEach: { itemsFrom: "rows", as: "item", mode: "lines" },
        }),
      ]),
    );
    await kit.engine.start();
    const typed = kit.calls.filter((call) => call.action === "type").map((call) => String(call.params.text));
    expect(typed).toEqual(row.typed);
    expect(typed.filter((text) => DIAGNOSIS.test(text))).toEqual([]);
    if (row.typed.length === 0)
      expect(kit.lines()).toContain(
        'forEach "Phase p2": 0 items from {{rows}} — skipping the phase (an empty list is not a failure).',
      );
    expect(kit.engine.getState().status).toBe("completed");
  });

  it.each(cases.map((row) => [row.name, row] as const))(
    "%s: a step's placeholder types no diagnosis",
    async (_name, row) => {
      const kit = engineKit();
      kit.captures.set("rows", await captured(row));
      kit.engine.loadPlan(
        plan([
          phase("p1", [step("read", "click", {}, { outputCapture: captureOf("rows") })]),
          phase("p2", [step("write", "type", { text: "{{rows}}" })]),
        ]),
      );
      await kit.engine.start();
      const typed = kit.calls.filter((call) => call.action === "type").map((call) => String(call.params.text));
      // A capture with nothing to type fails the step before anything is typed, placeholder included.
      expect(typed.filter((text) => DIAGNOSIS.test(text) || text.includes("{{"))).toEqual([]);
    },
  );

  it.each(cases.map((row) => [row.name, row] as const))(
    "%s: the Data Vault and a watch keep its content or nothing",
    async (_name, row) => {
      const output = await captured(row);
      const vault = new DataVaultService({ storage: () => undefined, clock: { now: () => 5 } });
      vault.harvestRun(
        { planId: "plan_1" },
        { getAllCapturedOutputs: () => ({ rows: output }), getLoopBindingNames: () => [] },
      );
      const kept = vault.get("rows")?.value;
      if (kept !== undefined) expect(kept.split("\n")).toEqual(row.typed);

      const seen: string[] = [];
      await evaluateScheduleWatch(
        { schedule_id: "s1", name: "Orders", watch: { storageKey: "rows", mode: "changed" } as never },
        {
          now: () => 5,
          capturedOutput: () => output,
          store: {
            getLastValue: () => null,
            setLastValue: (_id: string, value: string) => seen.push(value),
            recordChange: () => undefined,
          } as never,
          notify: () => undefined,
          log: () => undefined,
          dispatch: async () => true,
        },
      );
      for (const value of seen) expect(value.split("\n")).toEqual(row.typed);
      expect([kept ?? "", ...seen].filter((text) => DIAGNOSIS.test(text))).toEqual([]);
    },
  );
});
