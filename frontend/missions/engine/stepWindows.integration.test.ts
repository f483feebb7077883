// A step acts only on a window of its own program, through the real engine on the simulated
// desktop after a restart: the windows came back under new ids, some are tracked, the world model
// has synced the new ids, was cleared, or holds the old ones (an imported plan's). Plans come from
// a seeded generator, with phases of three programs whose steps name the window by its new id, its
// stale id, a screen-capture id, another program's window (under a phase naming its executable),
// or none, and with failing steps whose repair names another program's window. No typed text ever
// reaches another program's window, and the plan keeps each step's window (a repair may name the
// step's own program's window). The seed is printed; HALYX_STEP_WINDOWS_SEED and
// HALYX_STEP_WINDOWS_PLANS replay or widen a run.

import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { MissionStep, MultiWindowMissionPlan } from "../../plan/planTypes";
import { type MissionRun, startMissionRun } from "../../testing/missionRunFixture";
import { useProviderFixture } from "../../testing/providerFixtureSession";
import { seededPicks, type SeededPicks } from "../../testing/seededRandom.mjs";

const SEED = Number(process.env.HALYX_STEP_WINDOWS_SEED ?? Date.now() % 2 ** 31);
const PLANS = Number(process.env.HALYX_STEP_WINDOWS_PLANS ?? 40);

interface Program {
  name: string;
  title: string;
  titlePart: string;
  hwnd: number;
  /** Its handle before the restart. */
  old: number;
  field: string;
}

const PROGRAMS: Program[] = [
  { name: "editor", title: "Untitled - Editor", titlePart: "Editor", hwnd: 70010, old: 60010, field: "textArea" },
  { name: "mail", title: "Inbox - Mail", titlePart: "Mail", hwnd: 70042, old: 60042, field: "bodyField" },
  { name: "notes", title: "Todo - Notes", titlePart: "Notes", hwnd: 70074, old: 60074, field: "noteField" },
];

const SCENARIO = {
  screen: { width: 1920, height: 1080 },
  windows: PROGRAMS.map((program, i) => ({
    hwnd: program.hwnd,
    title: program.title,
    class: `${program.name}Window`,
    process: `${program.name}.exe`,
    rect: [100 + i * 500, 100, 480, 600],
    elements: [
      {
        type: "edit",
        id: program.field,
        name: "Text",
        class: "Edit",
        rect: [0, 0, 480, 560],
        value: "",
        multiline: true,
      },
      { type: "button", id: "okButton", name: "OK", rect: [0, 560, 80, 30] },
    ],
    focused: program.field,
  })),
};

type WorldState = "synced" | "cleared" | "imported";

const native = (hwnd: number) => `native_${hwnd}`;

/**
 * A window id for a step of `own`'s phase. Another program's window only where the phase names
 * its executable: under a title target, the window a step was recorded on says its program.
 */
function windowIdFor(g: SeededPicks, own: Program, executable: boolean): string | undefined {
  const other = g.pick(PROGRAMS.filter((program) => program !== own));
  return g.pick([
    native(own.hwnd),
    native(own.old),
    undefined,
    `win_${own.hwnd}`,
    "native_999",
    ...(executable ? [native(other.hwnd), native(other.old)] : []),
  ]);
}

function generatedPlan(g: SeededPicks, n: number): MultiWindowMissionPlan {
  const phases = Array.from({ length: 1 + g.int(3) }, (_, p) => {
    const program = g.pick(PROGRAMS);
    const target = g.chance(0.5)
      ? { type: "executable", value: `${program.name}.exe` }
      : { type: "window_title", value: program.titlePart };
    const steps: MissionStep[] = Array.from({ length: 1 + g.int(3) }, (_, s) => {
      const windowId = windowIdFor(g, program, target.type === "executable");
      const params: Record<string, unknown> = windowId === undefined ? {} : { windowId };
      // A click on a control that is nowhere fails on its own window and goes to the repair.
      if (g.chance(0.25)) return { id: `s${p}_${s}`, action: "click", params: { ...params, target: "Nowhere" } };
      return { id: `s${p}_${s}`, action: "type", params: { ...params, text: `${program.name}:${n}.${p}.${s};` } };
    });
    return {
      id: `p${p}`,
      label: `In ${program.name}`,
      targetApplication: target,
      steps,
      failurePolicy: "skip" as const,
    };
  });
  return { id: `plan_windows_${SEED}_${n}`, goal: "Write in each program", chatId: "chat_windows", phases };
}

const fixture = useProviderFixture();

describe("a step acts only on a window of its own program", () => {
  let mission: MissionRun;

  beforeAll(async () => {
    mission = await startMissionRun({
      scenario: SCENARIO,
      modelBaseUrl: fixture.url("/v1"),
      verification: { enforcement: "off", policy: "standard" },
    });
  }, 60_000);
  afterAll(async () => {
    await mission?.stop();
  });

  const valueOf = async (program: Program): Promise<string> => {
    const state = (await mission.door.sim.state()) as { windows: { hwnd: number; values?: Record<string, string> }[] };
    return state.windows.find((candidate) => candidate.hwnd === program.hwnd)?.values?.[program.field] ?? "";
  };

  const setUp = async (g: SeededPicks): Promise<{ tracked: Program[]; world: WorldState }> => {
    mission.desktop.stopSession();
    await mission.door.sim.actions(
      PROGRAMS.map((program) => ({ do: "set_element", hwnd: program.hwnd, element: program.field, value: "" })),
    );
    await mission.desktop.refreshNativeWindows();
    const world: WorldState = g.pick(["synced", "cleared", "imported"]);
    await mission.world.clear();
    if (world !== "cleared")
      for (const program of PROGRAMS) mission.world.upsertLocation(program.old, program.title, `${program.name}.exe`);
    if (world === "synced") mission.world.syncFromNativeWindows(mission.desktop.getNativeWindowsSnapshot());
    const tracked = PROGRAMS.filter(() => g.chance(0.5));
    for (const program of tracked) await mission.desktop.startSession(native(program.hwnd));
    return { tracked, world };
  };

  it(`holds for ${PLANS} generated plans (seed ${SEED})`, async () => {
    console.log(`step windows invariant: seed=${SEED} plans=${PLANS}`);
    const g = seededPicks(SEED);
    let typed = 0;
    let refusedRepairs = 0;
    for (let n = 0; n < PLANS; n++) {
      const { tracked, world } = await setUp(g);
      const plan = generatedPlan(g, n);
      // Every repair the model offers moves the step to another program's window.
      const elsewhere = g.pick(PROGRAMS);
      fixture.rules({
        match: /./,
        reply: JSON.stringify({
          canRepair: true,
          note: "use that window",
          action: g.pick(["click", "type"]),
          params: { windowId: native(elsewhere.hwnd), target: "OK", text: `${elsewhere.name}:repair;` },
        }),
        times: 1000,
      });
      const saved = structuredClone(plan);
      const state = await mission.run(plan);
      mission.engine.stop();
      await mission.engine.settled();
      const context = () =>
        `seed ${SEED} plan ${n} (world ${world}, tracked ${tracked.map((p) => p.name).join(",") || "none"}):\n` +
        `${JSON.stringify(saved.phases)}\nlog:\n${state.logs.slice(-40).join("\n")}`;
      for (const program of PROGRAMS) {
        const value = await valueOf(program);
        const foreign = PROGRAMS.filter((other) => other !== program && value.includes(`${other.name}:`));
        if (foreign.length > 0) expect.fail(`${program.name} holds "${value}" — ${context()}`);
        if (value !== "") typed += 1;
      }
      // The plan the run leaves (what Mission History keeps) names each step's window as it was,
      // or, after a repair, a window of the step's own program.
      const left = mission.engine.getState().plan!;
      saved.phases.forEach((phase, p) => {
        const own = PROGRAMS.find((program) => program.name === phase.label.slice("In ".length))!;
        phase.steps.forEach((step, s) => {
          const now = left.phases[p].steps[s].params.windowId;
          if (now !== step.params.windowId && now !== native(own.hwnd))
            expect.fail(`${step.id} now names ${String(now)} — ${context()}`);
        });
      });
      refusedRepairs += state.logs.filter((line) => line.includes("discarded: Window")).length;
      fixture.reset();
    }
    console.log(`step windows invariant: ${typed} window(s) typed into, ${refusedRepairs} repair(s) refused`);
    // The generator does reach the windows and the repair road.
    expect(typed).toBeGreaterThan(0);
    expect(refusedRepairs).toBeGreaterThan(0);
  }, 600_000);
});
