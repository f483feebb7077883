import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { type MissionRun, startMissionRun } from "../../../testing/missionRunFixture";
import { chatCompletion } from "../../../testing/nativeModelRoute";
import { useProviderFixture } from "../../../testing/providerFixtureSession";
import type { MissionPhase, MissionStep, MultiWindowMissionPlan } from "../../../plan/planTypes";

const BROWSER = "native_65568";
const MAIL = "native_65584";
const COMPLETIONS = "POST /v1/chat/completions";

const fixture = useProviderFixture();

const planOf = (id: string, label: string, steps: MissionStep[]): MultiWindowMissionPlan => {
  const only: MissionPhase = {
    id: "ph1",
    label,
    targetApplication: { type: "any_matching", value: label },
    steps,
    failurePolicy: "abort",
  };
  return { id, goal: label, chatId: "chat_1", phases: [only] };
};

describe("verification of a run on the simulated desktop", () => {
  let mission: MissionRun;

  beforeAll(async () => {
    mission = await startMissionRun({
      modelBaseUrl: fixture.url("/v1"),
      verification: { enforcement: "enforce", policy: "standard" },
    });
    await mission.desktop.startSession(BROWSER);
    await mission.desktop.startSession(MAIL);
  });
  afterAll(async () => {
    await mission?.stop();
  });

  let browserRunId = "";

  it("waits for the page's title and logs a passing element verdict", async () => {
    const plan = planOf("plan_browse", "Open the page", [
      { id: "s1", action: "focus", params: { windowId: BROWSER } },
      { id: "s2", action: "navigate", params: { windowId: BROWSER, url: "https://example.com/" } },
      {
        id: "s3",
        action: "wait_for",
        params: {
          windowId: BROWSER,
          postcondition: { kind: "window_title_contains", expected: "Example Domain" },
          timeoutMs: 10000,
        },
      },
    ]);
    const done = await mission.run(plan);
    expect(done.status).toBe("completed");
    browserRunId = done.runId;
    const [entry] = mission.verdicts.listByRun(done.runId).filter((e) => e.stepId === "s3");
    expect(entry).toMatchObject({ tierUsed: "element", outcome: "pass" });
    expect(entry.checks[0].observed).toBe('title="Example Domain - Sim Browser"');
    expect(done.trace.find((t) => t.stepId === "s3")?.verification).toMatchObject({ verdict: "verified" });
    expect(fixture.requests).toEqual([]);
  });

  it("repairs a type step whose focus check fails under enforcement, once, through the model", async () => {
    fixture.script(
      COMPLETIONS,
      chatCompletion({ canRepair: true, params: { target: "Message" }, note: "the body is the Message field" }),
    );
    const plan = planOf("plan_mail", "Write the mail", [
      { id: "m1", action: "focus", params: { windowId: MAIL } },
      {
        id: "m2",
        action: "type",
        params: { windowId: MAIL, target: "To", text: "bob" },
        verify: {
          tier: "element",
          postconditions: [{ kind: "focus_on", target: { automationId: "bodyField" }, stability: "high" }],
        },
      },
    ]);
    const done = await mission.run(plan);
    expect(done.status).toBe("completed");
    const asked = fixture.requestsTo(COMPLETIONS);
    expect(asked).toHaveLength(1);
    expect(asked[0].body).toContain("Repair ONLY this single step.");
    expect(done.trace.find((t) => t.stepId === "m2")).toMatchObject({
      repaired: true,
      runtimeParams: { target: "Message", text: "bob" },
      verification: { verdict: "verified" },
    });
    expect(
      mission.verdicts
        .listByRun(done.runId)
        .filter((e) => e.stepId === "m2")
        .map((e) => e.outcome),
    ).toEqual(["fail", "pass"]);
    const mail = (await mission.door.sim.state()).windows.find((w) => w.hwnd === 65584);
    expect(mail?.values).toMatchObject({ toField: "bob", bodyField: "bob" });

    const [latest] = mission.journal.list();
    expect(latest).toMatchObject({ runId: done.runId, outcome: "completed", repairedSteps: 1 });
    expect(mission.journal.getByRunId(browserRunId)?.navigations).toEqual(["https://example.com/"]);
  });
});
