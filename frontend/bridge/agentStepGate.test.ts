import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { MissionStep } from "../plan/planTypes";
import { MAIL, methodsKit } from "../testing/bridgeMethodsKit";
import { agentStepGate } from "./agentStepGate";

beforeEach(() => void vi.useFakeTimers({ now: 5000 }));
afterEach(() => void vi.useRealTimers());

const SEND = { name: "Send", controlType: "button" };
const ARCHIVE = { name: "Archive", controlType: "button" };
const FORMS: [string, Record<string, unknown>][] = [
  ["screenX/Y", { screenX: 370, screenY: 182 }],
  ["relX/relY", { relX: 50, relY: 22 }],
  ["no target", {}],
  ["a target", { target: "Archive" }],
];

function setup(agent: "bot" | "auto" | null) {
  const kit = methodsKit();
  const gate = agentStepGate(kit.gateway, kit.deps.desktop);
  if (agent) kit.gateway.markAgentRun("plan_a", agent);
  const step = (action: string, params: Record<string, unknown>): MissionStep =>
    ({ id: "s1", action, params: { windowId: MAIL.id, ...params } }) as MissionStep;
  return { kit, gate, step };
}

describe("the step gate of agents' runs", () => {
  const cases = FORMS.flatMap(([form, params]) =>
    (
      [
        ["Send", SEND],
        ["Archive", ARCHIVE],
        ["nothing", null],
      ] as const
    ).flatMap(([under, element]) =>
      (["act", "autonomous"] as const).map((tier) => [form, under, tier, params, element] as const),
    ),
  );

  it.each(cases)("a click by %s on %s at the %s tier", async (form, under, tier, params, element) => {
    const t = setup(tier === "act" ? "bot" : "auto");
    t.kit.setUnderPoint(element);
    const verdict = t.gate({ planId: "plan_a", step: t.step("click", params) });
    await vi.advanceTimersByTimeAsync(0);
    // A named target was judged when the run started; only what a point hits is read now.
    const asks = form !== "a target" && tier === "act" && under !== "Archive";
    expect(t.kit.approvals.list().map((r) => r.categories)).toEqual(
      asks ? [[under === "Send" ? "send" : "submit"]] : [],
    );
    if (asks) t.kit.approvals.decide(t.kit.approvals.list()[0].id, true);
    await expect(verdict).resolves.toEqual({ proceed: true });
    expect(t.kit.deps.desktop.elementUnderClick).toHaveBeenCalledTimes(form === "a target" ? 0 : 1);
  });

  it("asks an autonomous agent for a pinned category, and a denial refuses the step", async () => {
    const t = setup("auto");
    t.kit.setUnderPoint({ name: "Delete", controlType: "button" });
    const verdict = t.gate({ planId: "plan_a", step: t.step("click", { screenX: 1, screenY: 2 }) });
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

  it("judges Enter or Space by the focused control, beyond what the run's start already asked", async () => {
    const t = setup("bot");
    t.kit.setFocused({ name: "Delete", controlType: "button" });
    const verdict = t.gate({ planId: "plan_a", step: t.step("keys", { keys: ["shift", "tab", "space"] }) });
    await vi.advanceTimersByTimeAsync(0);
    expect(t.kit.approvals.list()[0]).toMatchObject({ categories: ["delete"] });
    t.kit.approvals.decide(t.kit.approvals.list()[0].id, true);
    await expect(verdict).resolves.toEqual({ proceed: true });
    // A bare Enter with the focus unread raises only the Enter the start already asked about.
    t.kit.setFocused(null);
    await expect(t.gate({ planId: "plan_a", step: t.step("keys", { keys: ["enter"] }) })).resolves.toEqual({
      proceed: true,
    });
    expect(t.kit.approvals.count()).toBe(0);
  });

  it("lets the user's own runs pass without reading anything", async () => {
    const t = setup(null);
    await expect(t.gate({ planId: "plan_a", step: t.step("click", { screenX: 1, screenY: 2 }) })).resolves.toEqual({
      proceed: true,
    });
    expect(t.kit.deps.desktop.elementUnderClick).not.toHaveBeenCalled();
  });
});
