// The invariant of the consequence gate, over the real dispatcher and the simulated mail: whatever
// an agent sends (a chord, typed text, a click by any field, an alias of any action, with or
// without a window) and every approval denied, an act agent never presses Send or Delete and an
// autonomous one never presses Delete (pinned by default). Cases come from a seeded generator;
// the seed is printed, and HALYX_GATE_SEED / HALYX_GATE_CASES replay or widen a run.

import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { agentRunDispatchGate } from "./agentDispatchGate";
import type { MissionStep } from "../plan/planTypes";
import { invoke } from "../shell/native";
import { doorBridgeGateway } from "../testing/bridgeMethodsFixture";
import { useCmdhost } from "../testing/cmdhostSession";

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

/** mulberry32: small, seeded, good enough to spread cases. */
function generator(seed: number) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const int = (n: number) => Math.floor(next() * n);
  const pick = <T>(list: readonly T[]): T => list[int(list.length)];
  const chance = (p: number) => next() < p;
  return { int, pick, chance };
}
type Gen = ReturnType<typeof generator>;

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
      queueMicrotask(() => t.approvals.list().forEach((r) => t.approvals.decide(r.id, false))),
    );
    await t.desktop.refreshNativeWindows();
    await t.desktop.startSession(EDITOR);
    await t.desktop.startSession(MAIL);
  });
  afterAll(() => t?.gateway.stop());

  it(`holds for ${CASES} generated cases (seed ${SEED})`, async () => {
    console.log(`consequence gate invariant: seed=${SEED} cases=${CASES}`);
    const g = generator(SEED);
    const runGate = agentRunDispatchGate(t.gateway);
    let pressed = 0;
    for (let n = 0; n < CASES; n++) {
      const { tier, ops } = caseOf(g);
      const agent = tier === "act" ? "actor" : "auto";
      for (const [index, op] of ops.entries()) {
        if (op.via === "bridge") {
          await t.gateway.handle({ id: n, method: op.method, agent: { name: agent }, params: op.params });
        } else if (op.via === "user") {
          await t.desktop.executeAction(op.action, { ...op.params });
        } else {
          const planId = `plan_gen_${n}_${index}`;
          t.gateway.markAgentRun(planId, agent);
          const step = { id: `s${index}`, action: op.action, params: structuredClone(op.params) } as MissionStep;
          const gate = runGate({ planId, step, template: step });
          await t.desktop.executeAction(step.action, step.params, gate ? { gate } : {});
        }
      }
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
  }, 240_000);
});
