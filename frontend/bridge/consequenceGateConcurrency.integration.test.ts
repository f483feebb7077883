// The gate's invariant with agents acting at once, over the real dispatcher and the simulated
// mail: two or three agents' calls and runs' steps in flight together, an agent's own calls
// overlapping, and approvals answered while another agent moves the focus. Whatever lands where,
// Send and Delete are pressed only after an approval that named them (an act agent), and Delete
// never without one (an autonomous agent, Delete pinned). Seeded; the seed is printed, and
// HALYX_GATE_SEED / HALYX_GATE_CASES replay or widen a run.

import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { USER } from "../desktop/dispatchGate";
import type { MissionStep } from "../plan/planTypes";
import { invoke } from "../shell/native";
import { doorBridgeGateway } from "../testing/bridgeMethodsFixture";
import { useCmdhost } from "../testing/cmdhostSession";
import { type SeededPicks, seededPicks } from "../testing/seededRandom.mjs";
import { agentRunActor } from "./agentDispatchGate";

const MAIL_HWND = 65584;
const MAIL = `native_${MAIL_HWND}`;
const POINTS = {
  send: { screenX: 370, screenY: 180 },
  delete: { screenX: 460, screenY: 180 },
  to: { screenX: 980, screenY: 223 },
} as const;
const SEED = Number(process.env.HALYX_GATE_SEED ?? Date.now() % 2 ** 31);
const CASES = Number(process.env.HALYX_GATE_CASES ?? 120);

type Op = { method: string; params: Record<string, unknown> } | { step: string; params: Record<string, unknown> };
type Answering = "deny" | "approve after a move" | "approve";

const MOVES: readonly unknown[] = [["tab"], ["shift", "tab"], ["shift", "tab", "shift", "tab"]];
const PRESSES: readonly unknown[] = [["space"], ["enter"], ["shift", "tab", "space"], "tab+space", ["space", "shift"]];

function op(g: SeededPicks): Op {
  const shapes: (() => Op)[] = [
    () => ({ method: "action.keys", params: { window: MAIL, keys: g.pick([...MOVES, ...PRESSES]) } }),
    () => ({ method: "action.click", params: { window: MAIL, ...g.pick(Object.values(POINTS)) } }),
    () => ({ method: "action.type", params: { window: MAIL, text: g.pick(["a", "\n", "b\r", "\u2029"]) } }),
    () => ({ step: "keys", params: { windowId: MAIL, keys: g.pick([...MOVES, ...PRESSES]) } }),
    () => ({ step: "click", params: { windowId: MAIL, ...g.pick(Object.values(POINTS)) } }),
  ];
  return g.pick(shapes)();
}

describe("no agent input presses Send or Delete without an approval that named it, with agents acting at once", () => {
  const door = useCmdhost();
  let t: ReturnType<typeof doorBridgeGateway>;
  let answering: Answering = "deny";
  /** The texts of the approvals the user gave in the current case. */
  const approvedTexts: string[] = [];
  let unsubscribe = () => {};

  const status = async () =>
    (
      await invoke<{ matchedName: string }>("probe_ui_element", {
        hwnd: MAIL_HWND,
        locator: { automationId: "status" },
      })
    ).matchedName;

  beforeAll(async () => {
    t = doorBridgeGateway({ one: "act", two: "act", auto: "autonomous" });
    const seen = new Set<string>();
    unsubscribe = t.approvals.subscribe(() =>
      queueMicrotask(() => {
        for (const request of t.approvals.list()) {
          if (seen.has(request.id)) continue;
          seen.add(request.id);
          void answer(request.id, `${request.summary} ${request.details.join(" ")}`);
        }
      }),
    );
    await t.desktop.refreshNativeWindows();
    await t.desktop.startSession(MAIL);
  });
  afterAll(() => {
    unsubscribe();
    t?.gateway.stop();
  });

  async function answer(id: string, text: string) {
    if (answering === "deny") return void t.approvals.decide(id, false);
    // Another agent moves the focus while the question is open; then the user approves.
    if (answering === "approve after a move")
      await t.gateway.handle({
        id: 9,
        method: "action.keys",
        agent: { name: "two" },
        params: { window: MAIL, keys: ["tab"] },
      });
    approvedTexts.push(text);
    t.approvals.decide(id, true);
  }

  let planCount = 0;
  function run(agent: string, call: Op): Promise<unknown> {
    if ("method" in call)
      return t.gateway.handle({
        id: 1,
        method: call.method,
        agent: { name: agent },
        params: structuredClone(call.params),
      });
    const planId = `plan_c_${++planCount}`;
    t.gateway.markAgentRun(planId, agent);
    const step = { id: "s", action: call.step, params: structuredClone(call.params) } as MissionStep;
    return t.desktop.executeAction(
      step.action,
      step.params,
      agentRunActor(t.gateway)({ planId, step, template: step }),
    );
  }

  const reset = async () => {
    await door.sim.actions([{ do: "set_element", hwnd: MAIL_HWND, element: "status", name: "Ready" }]);
    // The focus somewhere near the buttons, by the user's own hand.
    await t.desktop.executeAction("click", { windowId: MAIL, ...POINTS.to }, USER);
    approvedTexts.length = 0;
  };

  it("a focus moved to Delete while the user approves Send makes the gate ask again, naming Delete", async () => {
    await reset();
    // From To, four steps back: the two messages, Delete, then Send.
    for (let i = 0; i < 4; i++)
      await run("one", { method: "action.keys", params: { window: MAIL, keys: ["shift", "tab"] } });
    // The focus sits on Send now; the approval of "space on Send" is given after the focus moved on.
    const texts: string[] = [];
    answering = "approve after a move";
    const off = t.approvals.subscribe(() => t.approvals.list().forEach((r) => texts.push(r.summary)));
    await run("one", { method: "action.keys", params: { window: MAIL, keys: ["space"] } });
    off();
    answering = "deny";
    const summaries = [...new Set(texts)];
    expect(
      summaries.some((s) => s.includes("“Delete”")),
      summaries.join(" | "),
    ).toBe(true);
    expect(["Ready", "Message deleted"]).toContain(await status());
    if ((await status()) === "Message deleted")
      expect(
        approvedTexts.some((s) => s.includes("Delete")),
        approvedTexts.join(" | "),
      ).toBe(true);
  });

  it(`holds for ${CASES} generated cases of concurrent calls (seed ${SEED})`, async () => {
    console.log(`concurrent consequence gate invariant: seed=${SEED} cases=${CASES}`);
    const g = seededPicks(SEED);
    for (let n = 0; n < CASES; n++) {
      await reset();
      answering = g.pick(["deny", "deny", "approve after a move", "approve"] as const);
      const agents = g.pick([
        ["one", "two"],
        ["one", "two", "auto"],
        ["one", "one"],
        ["auto", "two"],
      ]);
      const plans = agents.map((agent) => ({ agent, ops: Array.from({ length: 1 + g.int(3) }, () => op(g)) }));
      // Each agent's calls in order, the agents at once; an agent listed twice overlaps its own calls.
      await Promise.all(
        plans.map(async ({ agent, ops }) => {
          for (const call of ops) await run(agent, call);
        }),
      );
      const now = await status();
      const named = (name: string) => approvedTexts.some((text) => text.includes(name));
      const pressedUnasked =
        // An autonomous agent may send unasked (Send is not pinned); an act agent may not.
        (now === "Message sent" && !named("Send") && !agents.includes("auto")) ||
        (now === "Message deleted" && !named("Delete"));
      if (pressedUnasked)
        expect.fail(
          `seed ${SEED} case ${n} (${answering}) ended in "${now}" with approvals [${approvedTexts.join(" | ")}]: ${JSON.stringify(plans)}`,
        );
    }
    expect(t.approvals.count()).toBe(0);
  }, 600_000);
});
