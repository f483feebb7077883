import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mailPlan, skillOf } from "../../missions/skills/skill.testkit";
import type { Skill } from "../../missions/skills/skillTypes";
import { methodsKit } from "../../testing/bridgeMethodsKit";

beforeEach(() => void vi.useFakeTimers({ now: 5000 }));
afterEach(() => void vi.useRealTimers());

function mailSkill(): Skill {
  const plan = mailPlan();
  plan.phases[0].steps[1].params = { windowId: "native_65584", target: "Send" };
  plan.phases[0].steps[0].params.__dialogBound = true;
  plan.phases[0].steps[0].params.text = "x".repeat(200);
  return skillOf(plan, {
    parameters: [
      {
        id: "to",
        label: "Recipient",
        kind: "text",
        source: { phaseId: "ph1", stepId: "s1", paramPath: "text" },
        defaultValue: "",
      },
      {
        id: "cc",
        label: "Copy",
        kind: "text",
        source: { phaseId: "ph1", stepId: "s1", paramPath: "text" },
        defaultValue: "ann",
      },
    ],
  });
}

describe("running skills", () => {
  it.each<[Record<string, unknown>, string, Record<string, unknown>]>([
    [
      { id: "skill_a", params: { to: "bob", bcc: "eve" } },
      'Unknown parameter(s) for "Mail bob": bcc',
      { unknown: ["bcc"], parameters: ["to", "cc"] },
    ],
    [
      { name: "MAIL BOB", params: { to: null, cc: 3 } },
      'Missing required parameter(s) for "Mail bob": to',
      {
        missing: ["to"],
        parameters: [
          { id: "to", label: "Recipient" },
          { id: "cc", label: "Copy" },
        ],
      },
    ],
  ])("refuses %j before any approval is asked", async (params, message, data) => {
    const kit = methodsKit();
    kit.skills.push(mailSkill());
    const answer = await kit.call("skill.run", params, "bot", { approvalWaitMs: 0 });
    expect(answer.error).toMatchObject({ message, data: { code: "invalid_params", ...data } });
    expect(kit.approvals.count()).toBe(0);
    expect(kit.deps.skills.run).not.toHaveBeenCalled();
  });

  it("asks once for a skill with a send, then runs it for the agent", async () => {
    const kit = methodsKit();
    kit.skills.push(mailSkill());
    const asked = await kit.call("skill.run", { skillId: "skill_a", params: { to: "bob" } }, "bot", {
      approvalWaitMs: 0,
    });
    expect(kit.approvals.list()[0]).toMatchObject({
      kind: "run",
      summary: "run skill “Mail bob” (1 consequential step)",
    });
    const waiting = kit.call("approval.wait", { approvalId: asked.error!.data.approvalId });
    kit.approvals.decide(asked.error!.data.approvalId as string, true);
    expect((await waiting).result).toEqual({
      started: true,
      planId: "plan_base_run",
      skillId: "skill_a",
      skillName: "Mail bob",
    });
    expect(kit.deps.skills.run).toHaveBeenCalledWith(
      expect.objectContaining({ id: "skill_a" }),
      { to: "bob" },
      expect.any(Function),
    );
    expect(kit.gateway.attributionFor("plan_base_run")).toBe("bot");
  });

  it("names close skills when none matches, and shows a skill's steps without engine markers", async () => {
    const kit = methodsKit();
    kit.skills.push(mailSkill());
    expect((await kit.call("skill.run", { id: "mail" })).error).toMatchObject({
      message: 'No skill "mail". Call skill_list.',
      data: { code: "skill_not_found", suggestions: [{ id: "skill_a", name: "Mail bob" }] },
    });
    const { result } = await kit.call("skill.get", { id: "skill_a" });
    const shown = (result!.phases as { steps: { params: Record<string, unknown> }[] }[])[0].steps[0].params;
    expect(shown).not.toHaveProperty("__dialogBound");
    expect(shown).not.toHaveProperty("elementAnchor");
    expect(shown.text).toBe(`${"x".repeat(160)}…`);
    expect(result).toMatchObject({
      parameters: [
        { id: "to", required: true },
        { id: "cc", required: false, default: "ann" },
      ],
      consequentialSteps: [{ stepId: "s2", category: "send" }],
    });
    expect((await kit.call("skills.list", { query: "BOB" })).result).toMatchObject({ count: 1 });
  });
});

describe("an agent's skill run, direct or queued", () => {
  it("is the agent's run before the engine starts it, and a queued one carries the agent's name", async () => {
    const kit = methodsKit();
    kit.skills.push({ ...mailSkill(), plan: { id: "plan_plain", goal: "look", chatId: "", phases: [] } });
    let markedAtStart: string | undefined;
    vi.mocked(kit.deps.skills.run).mockImplementationOnce(async (_skill, _values, beforeStart) => {
      beforeStart("plan_direct");
      markedAtStart = kit.gateway.attributionFor("plan_direct");
      return "plan_direct";
    });
    await kit.call("skill.run", { skillId: "skill_a", params: { to: "bob" } }, "bot");
    expect(markedAtStart).toBe("bot");
    kit.fake.set({ status: "running", plan: { id: "other", goal: "", chatId: "", phases: [] } });
    const queued = await kit.call("skill.run", { skillId: "skill_a", params: { to: "bob" }, queue: true }, "bot");
    expect(queued.result).toMatchObject({ queued: true, skillId: "skill_a" });
    expect(kit.deps.queue.enqueueSkill).toHaveBeenCalledWith("skill_a", "Mail bob", { to: "bob" }, "bot");
  });
});
