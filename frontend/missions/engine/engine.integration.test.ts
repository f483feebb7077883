import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { type MissionRun, startMissionRun } from "../../testing/missionRunFixture";
import type { MissionPhase, MissionStep, MultiWindowMissionPlan } from "../../plan/planTypes";

const BROWSER = "native_65568";
const EDITOR = "native_65552";

const step = (id: string, action: string, params: Record<string, unknown>, extra: Partial<MissionStep> = {}) => ({
  id,
  action,
  params,
  ...extra,
});
const phase = (id: string, label: string, steps: MissionStep[]): MissionPhase => ({
  id,
  label,
  targetApplication: { type: "any_matching", value: label },
  steps,
  failurePolicy: "abort",
});

const plan: MultiWindowMissionPlan = {
  id: "plan_1712345678901",
  goal: "Note the total and file a summary",
  chatId: "chat_1",
  phases: [
    phase("ph1", "Open the page", [
      step("s1", "focus", { windowId: BROWSER }),
      step("s2", "navigate", { windowId: BROWSER, url: "https//example.com/" }),
    ]),
    phase("ph2", "Write the total", [
      step("s3", "focus", { windowId: EDITOR }),
      step(
        "s4",
        "type",
        { windowId: EDITOR, text: "Grand total $1,234.50" },
        { outputCapture: { method: "page_text", format: "text", storageKey: "notes" } },
      ),
    ]),
    phase("ph3", "File the summary", [
      step("s5", "save_artifact", { name: "summary", content: "Total: {{notes | number}}" }),
      step("s6", "shell", { command: "echo done" }),
    ]),
  ],
};

describe("a mission run by the engine on the simulated desktop", () => {
  let mission: MissionRun;

  beforeAll(async () => {
    mission = await startMissionRun();
    await mission.desktop.startSession(BROWSER);
    await mission.desktop.startSession(EDITOR);
  });
  afterAll(async () => {
    await mission?.stop();
  });

  it("stops for the command, runs it once on approval, files the artifact and completes", async () => {
    const paused = await mission.run(plan);
    expect(paused).toMatchObject({
      status: "approval_needed",
      pauseKind: "shell_command",
      pendingCommand: { stepId: "s6", action: "shell", command: "echo done" },
    });
    expect(mission.engine.getState().logs.at(-1)).toMatch(/Approval needed to run a command \(s6\): echo done$/);
    const echo = (call: string[]) => JSON.stringify(call) === JSON.stringify(["/c", "echo done"]);
    expect(mission.interpreterCalls().filter(echo)).toEqual([]);

    expect((await mission.approve()).status).toBe("completed");
    expect(mission.interpreterCalls().filter(echo)).toEqual([["/c", "echo done"]]);
    expect(mission.journal.list().filter((entry) => entry.runId === paused.runId)).toHaveLength(1);

    const artifact = join(mission.door.dataHome, "com.corvanthe.halyx", "artifacts", plan.id, "summary.txt");
    expect(readFileSync(artifact, "utf8")).toBe("Total: 1234.50");
    // The template keeps its placeholder; the trace holds the value this run used.
    const state = mission.engine.getState();
    expect(state.plan?.phases[2].steps[0].params.content).toBe("Total: {{notes | number}}");
    expect(state.trace.find((entry) => entry.stepId === "s5")?.runtimeParams?.content).toBe("Total: 1234.50");
    const browser = (await mission.door.sim.state()).windows.find((w) => w.hwnd === 65568);
    expect(browser?.title).toBe("Example Domain - Sim Browser");
  });
});
