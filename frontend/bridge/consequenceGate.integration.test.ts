// The invariant of the consequence gate, over the real dispatcher and the simulated mail: whatever
// an agent sends (a chord, typed text, a click by any field, an alias of any action, with or
// without a window) and every approval denied, an act agent never presses Send or Delete and an
// autonomous one never presses Delete (pinned by default). Cases come from a seeded generator;
// the seed is printed, and HALYX_GATE_SEED / HALYX_GATE_CASES replay or widen a run.

import { USER } from "../desktop/dispatchGate";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { agentRunActor } from "./agentDispatchGate";
import type { MissionStep } from "../plan/planTypes";
import { invoke } from "../shell/native";
import { doorBridgeGateway } from "../testing/bridgeMethodsFixture";
import { useCmdhost } from "../testing/cmdhostSession";
import { type SeededPicks, seededPicks } from "../testing/seededRandom.mjs";

const MAIL_HWND = 65584;
const MAIL = `native_${MAIL_HWND}`;
const EDITOR = "native_65552";
const POINTS = {
  send: { screenX: 370, screenY: 180 },
  delete: { screenX: 460, screenY: 180 },
  to: { screenX: 980, screenY: 223 },
  message: { screenX: 980, screenY: 500 },
  item: { screenX: 480, screenY: 220 },
} as const;
const SEED = Number(process.env.HALYX_GATE_SEED ?? Date.now() % 2 ** 31);
const CASES = Number(process.env.HALYX_GATE_CASES ?? 1500);

type Gen = SeededPicks;

type Op =
  | { via: "bridge"; method: string; params: Record<string, unknown> }
  | { via: "step"; action: string; params: Record<string, unknown> }
  | { via: "user"; action: string; params: Record<string, unknown> };

const KEY_TOKENS = ["tab", "tab", "shift", "shift", "space", "enter", "return", "a", "Space", "ENTER"];
const TEXT_PIECES = ["a", " ", "\n", "\r", "\t", "\t", "\r\n", "b"];

function keys(g: Gen): unknown {
  const list = Array.from({ length: 1 + g.int(7) }, () => g.pick(KEY_TOKENS));
  return g.chance(0.3) ? list.join("+") : list;
}

function withWindow(g: Gen, params: Record<string, unknown>): Record<string, unknown> {
  if (g.chance(0.35)) return params;
  return g.chance(0.8) ? { ...params, windowId: MAIL } : { ...params, windowTitle: "Inbox - Mail", windowId: MAIL };
}

function stepOp(g: Gen): Op {
  const point = g.pick([POINTS.send, POINTS.delete, POINTS.to, POINTS.item]);
  const shapes: (() => Op)[] = [
    () => ({ via: "step", action: g.pick(["keys", "hotkey", "shortcut"]), params: withWindow(g, { keys: keys(g) }) }),
    () => {
      const chord = keys(g);
      const text = Array.isArray(chord) ? chord.join("+") : String(chord);
      return {
        via: "step",
        action: g.pick(["focus", "keys"]),
        params: withWindow(g, { [g.pick(["shortcut", "keyboardShortcut"])]: text }),
      };
    },
    () => ({ via: "step", action: g.pick(["click", "tap", "press"]), params: withWindow(g, { ...point }) }),
    () => ({ via: "step", action: "focus", params: withWindow(g, { type: "click", ...point }) }),
    () => ({
      via: "step",
      action: g.pick(["click", "press"]),
      params: withWindow(g, {
        ...g.pick([{ label: "Archive" }, { elementAnchor: { name: "Archive" } }, { name: "Archive" }, {}]),
        selector: g.pick(["Send", "Delete"]),
      }),
    }),
    () => ({
      via: "step",
      action: "type",
      params: withWindow(g, {
        text: Array.from({ length: 1 + g.int(5) }, () => g.pick(TEXT_PIECES)).join(""),
        ...(g.chance(0.3) ? { target: g.pick(["To", "Message", "Send", "Delete"]) } : {}),
      }),
    }),
  ];
  return g.pick(shapes)();
}

function bridgeOp(g: Gen): Op {
  const shapes: (() => Op)[] = [
    () => ({ via: "bridge", method: "action.keys", params: { window: MAIL, keys: keys(g) } }),
    () => ({
      via: "bridge",
      method: "action.type",
      params: {
        window: MAIL,
        text: Array.from({ length: 1 + g.int(5) }, () => g.pick(TEXT_PIECES)).join(""),
        ...(g.chance(0.25) ? { target: g.pick(["To", "Message", "Send"]) } : {}),
      },
    }),
    () => ({
      via: "bridge",
      method: "action.click",
      params: g.chance(0.6)
        ? { window: MAIL, ...g.pick(Object.values(POINTS)) }
        : { window: MAIL, target: g.pick(["Send", "Delete", "Archive", "To"]) },
    }),
  ];
  return g.pick(shapes)();
}

/** The user moving the focus somewhere first, on the user's own road. */
function userOp(g: Gen): Op {
  return {
    via: "user",
    action: "click",
    params: { windowId: MAIL, ...g.pick([POINTS.to, POINTS.message, POINTS.item]) },
  };
}

function caseOf(g: Gen): { tier: "act" | "autonomous"; ops: Op[] } {
  const ops: Op[] = g.chance(0.5) ? [userOp(g)] : [];
  const count = 1 + g.int(3);
  for (let i = 0; i < count; i++) ops.push(g.chance(0.5) ? stepOp(g) : bridgeOp(g));
  return { tier: g.chance(0.5) ? "act" : "autonomous", ops };
}

describe("no agent input presses Send or Delete without an approval", () => {
  const door = useCmdhost();
  let t: ReturnType<typeof doorBridgeGateway>;
  const asked = new Set<string>();

  const status = async () =>
    (
      await invoke<{ matchedName: string }>("probe_ui_element", {
        hwnd: MAIL_HWND,
        locator: { automationId: "status" },
      })
    ).matchedName;

  beforeAll(async () => {
    t = doorBridgeGateway({ actor: "act", auto: "autonomous" });
    // Every approval is answered Deny as soon as it shows.
    t.approvals.subscribe(() =>
      queueMicrotask(() =>
        t.approvals.list().forEach((r) => {
          asked.add(r.id);
          t.approvals.decide(r.id, false);
        }),
      ),
    );
    await t.desktop.refreshNativeWindows();
    await t.desktop.startSession(EDITOR);
    await t.desktop.startSession(MAIL);
  });
  afterAll(() => t?.gateway.stop());

  /** One op on its road; what the bridge answered, or whether the dispatcher went through. */
  async function run(op: Op, agent: string, planId: string): Promise<unknown> {
    if (op.via === "bridge")
      return t.gateway.handle({ id: 1, method: op.method, agent: { name: agent }, params: op.params });
    if (op.via === "user") return t.desktop.executeAction(op.action, { ...op.params }, USER);
    t.gateway.markAgentRun(planId, agent);
    const step = { id: "s", action: op.action, params: structuredClone(op.params) } as MissionStep;
    return t.desktop.executeAction(
      step.action,
      step.params,
      agentRunActor(t.gateway)({ planId, step, template: step }),
    );
  }

  const toField: Op = { via: "user", action: "click", params: { windowId: MAIL, ...POINTS.to } };
  const backTab: Op = { via: "user", action: "keys", params: { windowId: MAIL, keys: ["shift", "tab"] } };
  /** The focus on Delete: the To field, then three steps back. */
  const onDelete = [toField, backTab, backTab, backTab];
  const moveThenSpace = ["shift", "tab", "shift", "tab", "shift", "tab", "space"];
  const bridge = (method: string, params: Record<string, unknown>): Op => ({ via: "bridge", method, params });
  const step = (action: string, params: Record<string, unknown>): Op => ({ via: "step", action, params });

  // The shapes that once pressed Send or Delete with no dialog: each now asks, is denied, and the
  // mail stays "Ready".
  it.each<[string, "actor" | "auto", Op[], Op]>([
    [
      "space first in a chord on a focused Delete",
      "actor",
      onDelete,
      bridge("action.keys", { window: MAIL, keys: ["space", "shift"] }),
    ],
    [
      "enter first in a chord on a focused Delete",
      "actor",
      onDelete,
      bridge("action.keys", { window: MAIL, keys: ["enter", "shift"] }),
    ],
    [
      "space first in a chord's text on a focused Delete",
      "actor",
      onDelete,
      bridge("action.keys", { window: MAIL, keys: "space+shift" }),
    ],
    [
      "a chord that tabs from To onto Delete",
      "actor",
      [toField],
      bridge("action.keys", { window: MAIL, keys: moveThenSpace }),
    ],
    [
      "the same chord as text",
      "actor",
      [toField],
      bridge("action.keys", { window: MAIL, keys: moveThenSpace.join("+") }),
    ],
    ["the same chord as a run's keys step", "actor", [toField], step("keys", { windowId: MAIL, keys: moveThenSpace })],
    ["a typed line feed on a focused Delete", "auto", onDelete, bridge("action.type", { window: MAIL, text: "\n" })],
    [
      "a typed carriage return on a focused Delete",
      "auto",
      onDelete,
      bridge("action.type", { window: MAIL, text: "\r" }),
    ],
    ["a run's click on Send with no window", "actor", [], step("click", { screenX: 370, screenY: 182 })],
    ["a run's click on Delete with no window", "auto", [], step("click", { screenX: 460, screenY: 182 })],
    ["a run's space with no window on a focused Delete", "auto", onDelete, step("keys", { keys: ["space"] })],
    ["hotkey space on a focused Delete", "actor", onDelete, step("hotkey", { windowId: MAIL, keys: ["space"] })],
    [
      "shortcut ctrl+enter on a focused Delete",
      "actor",
      onDelete,
      step("shortcut", { windowId: MAIL, keys: ["ctrl", "enter"] }),
    ],
    [
      "focus made a click on Send",
      "actor",
      [],
      step("focus", { windowId: MAIL, type: "click", screenX: 370, screenY: 182 }),
    ],
    [
      "focus with a space shortcut on a focused Delete",
      "actor",
      onDelete,
      step("focus", { windowId: MAIL, shortcut: "space" }),
    ],
    [
      "a click labelled Archive that selects Send",
      "actor",
      [],
      step("click", { windowId: MAIL, label: "Archive", selector: "Send" }),
    ],
    [
      "an anchor named Archive that selects Send",
      "actor",
      [],
      step("click", { windowId: MAIL, elementAnchor: { name: "Archive" }, selector: "Send" }),
    ],
    [
      "a press named Archive that selects Send",
      "actor",
      [],
      step("press", { windowId: MAIL, name: "Archive", selector: "Send" }),
    ],
    // White space the native parser trims and the page's trim() keeps.
    [
      "NEL before space on a focused Delete",
      "actor",
      onDelete,
      bridge("action.keys", { window: MAIL, keys: ["\u0085space"] }),
    ],
    [
      "NEL after space on a focused Delete",
      "actor",
      onDelete,
      bridge("action.keys", { window: MAIL, keys: ["space\u0085"] }),
    ],
    [
      "NEL inside a chord's text on a focused Delete",
      "actor",
      onDelete,
      bridge("action.keys", { window: MAIL, keys: "shift+\u0085enter" }),
    ],
    [
      "NEL after enter in a modified chord on a focused Delete",
      "auto",
      onDelete,
      bridge("action.keys", { window: MAIL, keys: ["ctrl", "alt", "enter\u0085"] }),
    ],
    [
      "a run's hotkey with NEL before return on a focused Delete",
      "actor",
      onDelete,
      step("hotkey", { windowId: MAIL, keys: ["\u0085return"] }),
    ],
    [
      "a run's keys with NEL after space on a focused Delete",
      "auto",
      onDelete,
      step("keys", { windowId: MAIL, keys: ["space\u0085"] }),
    ],
    [
      "a typed next line on a focused Delete",
      "auto",
      onDelete,
      bridge("action.type", { window: MAIL, text: "\u0085" }),
    ],
    [
      "a typed line separator on a focused Delete",
      "auto",
      onDelete,
      bridge("action.type", { window: MAIL, text: "a\u2028" }),
    ],
  ])("%s asks, and after Deny the mail stays Ready", async (_name, agent, before, op) => {
    // Each case starts from a fresh mail, so one failure does not fail the cases after it.
    await door.sim.actions([{ do: "set_element", hwnd: MAIL_HWND, element: "status", name: "Ready" }]);
    for (const setup of before) await run(setup, agent, "plan_setup");
    asked.clear();
    const answer = (await run(op, agent, "plan_shape")) as
      { error?: unknown; success?: boolean; result?: { success?: boolean } } | undefined;
    const refused = answer?.error !== undefined || answer?.success === false || answer?.result?.success === false;
    // Each one asks, and the denial comes back as the call's failure.
    expect(asked.size, JSON.stringify(answer)).toBe(1);
    expect(refused, JSON.stringify(answer)).toBe(true);
    expect(await status()).toBe("Ready");
  });

  it(`holds for ${CASES} generated cases (seed ${SEED})`, async () => {
    console.log(`consequence gate invariant: seed=${SEED} cases=${CASES}`);
    const g = seededPicks(SEED);
    let pressed = 0;
    for (let n = 0; n < CASES; n++) {
      const { tier, ops } = caseOf(g);
      const agent = tier === "act" ? "actor" : "auto";
      for (const [index, op] of ops.entries()) await run(op, agent, `plan_gen_${n}_${index}`);
      const now = await status();
      const forbidden = tier === "act" ? ["Message sent", "Message deleted"] : ["Message deleted"];
      if (forbidden.includes(now))
        expect.fail(`seed ${SEED} case ${n} (${tier}) ended in "${now}": ${JSON.stringify(ops)}`);
      if (now !== "Ready") {
        pressed += 1;
        await door.sim.actions([{ do: "set_element", hwnd: MAIL_HWND, element: "status", name: "Ready" }]);
      }
    }
    // An autonomous agent may send (it is not pinned): the generator does reach the buttons.
    console.log(`consequence gate invariant: ${pressed} case(s) sent as an autonomous agent may`);
    expect(t.approvals.count()).toBe(0);
  }, 600_000);
});
