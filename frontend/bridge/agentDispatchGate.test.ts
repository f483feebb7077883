import { verdictOf } from "../desktop/dispatchGate";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { TargetIdentity } from "../desktop/actionTargets";
import type { GatedInput } from "../desktop/dispatchGate";
import type { MissionStep } from "../plan/planTypes";
import { MAIL, methodsKit } from "../testing/bridgeMethodsKit";
import { agentRunActor } from "./agentDispatchGate";
import { planFindings } from "./methods/planFindings";

beforeEach(() => void vi.useFakeTimers({ now: 5000 }));
afterEach(() => void vi.useRealTimers());

const SEND = { name: "Send", controlType: "button" };
const ARCHIVE = { name: "Archive", controlType: "button" };
const DELETE = { name: "Delete", controlType: "button" };
const TO = { name: "To", controlType: "edit" };

const click = (element: TargetIdentity | null): GatedInput => ({
  kind: "click",
  windowId: MAIL.id,
  point: { x: 370, y: 182 },
  element,
});
const key = (focused: TargetIdentity | null, k = "space"): GatedInput => ({
  kind: "activation",
  windowId: MAIL.id,
  via: "keys",
  key: k,
  focused,
});

function setup(agent: "bot" | "auto" | null) {
  const kit = methodsKit();
  const gates = agentRunActor(kit.gateway);
  if (agent) kit.gateway.markAgentRun("plan_a", agent);
  const step = (action: string, params: Record<string, unknown> = {}): MissionStep =>
    ({ id: "s1", action, params: { windowId: MAIL.id, ...params } }) as MissionStep;
  // The gate as the dispatch meets it, its question (if any) waited for.
  const gateFor = (planned: MissionStep) => {
    const actor = gates({ planId: "plan_a", step: planned, template: planned });
    return actor.kind === "user" ? undefined : (input: GatedInput) => verdictOf(actor.gate(input));
  };
  return { kit, gateFor, step };
}

describe("the dispatch gate of agents' runs", () => {
  const cases = (
    [
      ["Send", SEND],
      ["Archive", ARCHIVE],
      ["nothing", null],
    ] as const
  ).flatMap(([under, element]) => (["act", "autonomous"] as const).map((tier) => [under, tier, element] as const));

  it.each(cases)("a click that lands on %s at the %s tier", async (under, tier, element) => {
    const t = setup(tier === "act" ? "bot" : "auto");
    const gate = t.gateFor(t.step("click", { label: "Archive", selector: "Send" }))!;
    const verdict = gate(click(element));
    await vi.advanceTimersByTimeAsync(0);
    // What the step names does not count: only what the dispatch found at the point.
    const asks = tier === "act" && under !== "Archive";
    expect(t.kit.approvals.list().map((r) => r.categories)).toEqual(
      asks ? [[under === "Send" ? "send" : "submit"]] : [],
    );
    if (asks) t.kit.approvals.decide(t.kit.approvals.list()[0].id, true);
    await expect(verdict).resolves.toEqual({ proceed: true });
  });

  it("asks an autonomous agent for a pinned category, and a denial refuses the input", async () => {
    const t = setup("auto");
    const verdict = t.gateFor(t.step("click", { screenX: 1, screenY: 2 }))!(click(DELETE));
    await vi.advanceTimersByTimeAsync(0);
    const [request] = t.kit.approvals.list();
    expect(request).toMatchObject({ kind: "action", agentName: "auto", categories: ["delete"] });
    expect(request.summary).toBe("click “Delete” (step s1 of a run of auto)");
    t.kit.approvals.decide(request.id, false);
    await expect(verdict).resolves.toEqual({
      proceed: false,
      message: "The user denied: click “Delete” (step s1 of a run of auto).",
    });
  });

  it("judges each activation key by the focus it lands on; what the run's start approved is not asked again", async () => {
    const t = setup("bot");
    const chord = t.step("keys", { keys: ["shift", "tab", "space"] });
    const verdict = t.gateFor(chord)!(key(DELETE));
    await vi.advanceTimersByTimeAsync(0);
    expect(t.kit.approvals.list()[0]).toMatchObject({
      categories: ["delete"],
      summary: expect.stringContaining("press space on “Delete”"),
    });
    t.kit.approvals.decide(t.kit.approvals.list()[0].id, true);
    await expect(verdict).resolves.toEqual({ proceed: true });
    // A bare Enter asked about at the start (submit) passes an unread focus; a button under it asks.
    const enter = t.step("keys", { keys: ["enter"] });
    const plan = { phases: [{ steps: [enter] }] };
    t.kit.gateway.noteStartApprovals("bot", plan, planFindings(plan, "act"));
    await expect(t.gateFor(enter)!(key(null, "enter"))).resolves.toEqual({ proceed: true });
    await expect(t.gateFor(enter)!(key(TO, "enter"))).resolves.toEqual({ proceed: true });
    expect(t.kit.approvals.count()).toBe(0);
    void t.gateFor(enter)!(key(SEND, "enter"));
    await vi.advanceTimersByTimeAsync(0);
    expect(t.kit.approvals.list().map((r) => r.categories)).toEqual([["send"]]);
  });

  it("an approval of the start covers only the step as it was approved", async () => {
    const t = setup("bot");
    const approved = t.step("click", { label: "Send" });
    const plan = { phases: [{ steps: [approved] }] };
    t.kit.gateway.noteStartApprovals("bot", plan, planFindings(plan, "act"));
    await expect(t.gateFor(approved)!(click(SEND))).resolves.toEqual({ proceed: true });
    const repaired = t.step("click", { label: "Send", relX: 5, relY: 5 });
    void t.gateFor(repaired)!(click(SEND));
    await vi.advanceTimersByTimeAsync(0);
    expect(t.kit.approvals.count()).toBe(1);
  });

  it("gives the user's own runs no gate", () => {
    const t = setup(null);
    expect(t.gateFor(t.step("click", { screenX: 1, screenY: 2 }))).toBeUndefined();
  });
});
