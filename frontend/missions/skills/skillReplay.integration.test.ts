import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { systemClock } from "../../common/clock";
import { LlmUsage } from "../../models/llmUsage";
import type { MultiWindowMissionPlan } from "../../plan/planTypes";
import type { RunTrace } from "../../plan/run";
import { invoke } from "../../shell/native";
import { type MissionRun, startMissionRun } from "../../testing/missionRunFixture";
import { chatCompletion, nativeRouteLlm } from "../../testing/nativeModelRoute";
import { useProviderFixture } from "../../testing/providerFixtureSession";
import { distillSkill, skillFromDraft } from "./skillDistiller";
import { type SkillRunResult, SkillRunService } from "./skillRunService";
import { SkillService } from "./skillService";
import { settlingTimers } from "../../testing/clearableTimers";

const MAIL = "native_65584";
const MAIL_HWND = 65584;
const COMPLETIONS = "POST /v1/chat/completions";
const timers = settlingTimers();

const fixture = useProviderFixture();

const mailPlan: MultiWindowMissionPlan = {
  id: "plan_mail_bob",
  goal: "Send a message to bob",
  chatId: "chat_1",
  phases: [
    {
      id: "ph1",
      label: "Send the message",
      targetApplication: { type: "window_title", value: "Inbox - Mail" },
      failurePolicy: "abort",
      steps: [
        { id: "s1", action: "focus", params: { windowId: MAIL } },
        { id: "s2", action: "type", params: { windowId: MAIL, target: "To", text: "bob" } },
        { id: "s3", action: "click", params: { windowId: MAIL, elementAnchor: { automationId: "sendButton" } } },
      ],
    },
  ],
};

describe("a skill distilled from a run on the simulated desktop and replayed", () => {
  let mission: MissionRun;
  let skills: SkillService;
  let runs: SkillRunService;

  const element = async (automationId: string) =>
    invoke<{ matchedName: string; value?: string }>("probe_ui_element", { hwnd: MAIL_HWND, locator: { automationId } });
  const toValue = async () =>
    (await mission.door.sim.state()).windows.find((w) => w.hwnd === MAIL_HWND)?.values.toField ?? "";
  const clearMail = () =>
    mission.door.sim.actions([
      { do: "set_element", hwnd: MAIL_HWND, element: "toField", value: "" },
      { do: "set_element", hwnd: MAIL_HWND, element: "status", name: "Ready" },
    ]);
  const replay = (skillId: string, values: Record<string, string> = {}) =>
    new Promise<SkillRunResult>((resolve, reject) => {
      const skill = skills.get(skillId)!;
      runs.runSkill(skill, values, { callbacks: { onComplete: resolve } }).catch(reject);
    });

  beforeAll(async () => {
    mission = await startMissionRun({ modelBaseUrl: fixture.url("/v1") });
    await mission.desktop.startSession(MAIL);
    skills = new SkillService({
      storage: () => undefined,
      isShell: () => false,
      openStore: () => Promise.reject(new Error("no store here")),
      clock: systemClock,
    });
    const usage = new LlmUsage({ storage: null, now: systemClock.now, timers });
    runs = new SkillRunService({ engine: mission.engine, skills, usage });
  });
  afterAll(async () => {
    await mission?.stop();
  });

  const baseline = async (): Promise<RunTrace> => {
    let trace: RunTrace | null = null;
    const unsubscribe = mission.engine.subscribeRunComplete((t) => (trace = t));
    const done = await mission.run(mailPlan);
    unsubscribe();
    expect(done.status).toBe("completed");
    return trace!;
  };

  it("replays the saved skill with no model request, counting one run", async () => {
    const trace = await baseline();
    expect(await toValue()).toBe("bob");
    await clearMail();
    const { draft } = await distillSkill(mailPlan, trace, { extractParams: false });
    const saved = skills.save(skillFromDraft(draft));
    const result = await replay(saved.id);
    expect(result.trace.outcome).toBe("completed");
    expect(result.tokens).toBe(0);
    expect(skills.get(saved.id)?.stats).toMatchObject({ runs: 1, successfulRuns: 1, repairs: 0 });
    expect((await element("status")).matchedName).toBe("Message sent");
    expect(await toValue()).toBe("bob");
    expect(fixture.requests).toEqual([]);
  });

  it("fills the recipient parameter with another value", async () => {
    const trace = await baseline();
    fixture.script(
      COMPLETIONS,
      chatCompletion({ items: [{ stepId: "s2", field: "text", isParameter: true, label: "to", kind: "text" }] }),
    );
    const llm = nativeRouteLlm(mission.settings, timers);
    const { draft, paramError } = await distillSkill(mailPlan, trace, {}, { model: llm });
    expect(paramError).toBeUndefined();
    expect(draft.plan.phases[0].steps[1].params.text).toBe("${to}");
    expect(fixture.requests).toHaveLength(1);
    const saved = skills.save(skillFromDraft(draft));
    await clearMail();
    expect(await toValue()).toBe("");
    const result = await replay(saved.id, { to: "alice" });
    expect(result.trace.outcome).toBe("completed");
    expect(result.skill?.stats.runs).toBe(1);
    expect(await toValue()).toBe("alice");
    expect((await element("status")).matchedName).toBe("Message sent");
    expect(fixture.requests).toHaveLength(1);
  });
});
