import { beforeAll, describe, expect, it, vi } from "vitest";
import type { QuickJSWASMModule } from "quickjs-emscripten-core";
import { browserTimers } from "../../common/clock";
import type { RunWaitOutcome } from "../../plan/runWaitService";
import { MemoryComputeStateStore, inProcessSandbox, loadTestEngine } from "../../testing/computeSandboxFixture";
import { workspaceRecord } from "../../testing/workspaceFixtures";
import type { EnvironmentRecord } from "../environmentRecord";
import { COMPUTE_ONLY_RUNS_CODE, type ComputeDriverDeps, EMPTY_CODE, WebComputeDriver } from "./webComputeDriver";
import { type ComputeProbe, PROBE_TEXTS } from "./webComputeProbe";
import { timedOutText } from "./webComputeRun";

let engine: QuickJSWASMModule;
beforeAll(async () => {
  engine = await loadTestEngine();
});

const works = { available: true } as const;
const fullProbe: ComputeProbe = {
  opfs: { available: false, reason: PROBE_TEXTS.noOpfs },
  indexedDb: works,
  webWorkers: works,
  webGpu: { available: false, reason: PROBE_TEXTS.noGpu },
  webAssembly: works,
  persistentStorage: works,
  python: { available: false, reason: PROBE_TEXTS.noPython },
};

const computeRecord = (id: string): EnvironmentRecord => ({
  ...workspaceRecord(id, "stopped"),
  tier: "compute",
  driverId: "web-compute",
});

function driverWith(overrides: Partial<ComputeDriverDeps> = {}, waitOutcome: RunWaitOutcome = "elapsed") {
  const states = new MemoryComputeStateStore();
  const runWait = { hold: vi.fn(async () => waitOutcome) };
  const probe = vi.fn(async () => fullProbe);
  const driver = new WebComputeDriver({
    now: () => Date.now(),
    timers: browserTimers,
    probe,
    workersAvailable: () => true,
    spawn: async () => inProcessSandbox(engine),
    states,
    runWait,
    ...overrides,
  });
  return { driver, states, runWait, probe };
}

describe("the compute driver", () => {
  it("offers resource limits only, denies commands, and runs code and waits", async () => {
    const { driver, probe } = driverWith();
    const answer = await driver.probeHost();
    expect(answer).toMatchObject({ available: true, compute: fullProbe });
    expect(answer.reason).toBeUndefined();
    expect(answer.capabilities).toEqual({
      driverId: "web-compute",
      tier: "compute",
      profileIsolation: "unsupported",
      downloadRedirect: "unsupported",
      networkPolicy: "unsupported",
      resourceLimits: "supported",
      backgroundInput: "unsupported",
      programmaticCapture: "unsupported",
      shellExecution: "denied",
    });
    expect([...driver.supportedActions]).toEqual(["run_code", "wait"]);
    await driver.probeHost();
    expect(probe).toHaveBeenCalledTimes(1);
  });

  it.each([
    [
      "blocked workers",
      { webWorkers: { available: false as const, reason: PROBE_TEXTS.workerSilent } },
      PROBE_TEXTS.workerSilent,
    ],
    ["no storage", { indexedDb: { available: false as const, reason: PROBE_TEXTS.noIndexedDb } }, PROBE_TEXTS.noOpfs],
  ])("refuses to start with %s, saying why", async (_name, broken, reason) => {
    const { driver } = driverWith({ probe: async () => ({ ...fullProbe, ...broken }) });
    expect(await driver.probeHost()).toMatchObject({ available: false, reason });
    await expect(driver.start(computeRecord("env_c"))).rejects.toThrow(`environment_driver_unavailable: ${reason}`);
    expect(await driver.inspect(computeRecord("env_c"))).toEqual({ state: "stopped", surfaces: [] });
  });

  it("has one worker surface while started", async () => {
    const { driver } = driverWith();
    const record = computeRecord("env_c");
    const surface = {
      surfaceId: "environment:env_c:surface:worker",
      environmentId: "env_c",
      driverId: "web-compute",
      title: "Compute worker",
    };
    expect(await driver.start(record)).toMatchObject({
      environmentId: "env_c",
      driverId: "web-compute",
      surfaces: [surface],
    });
    expect(await driver.inspect(record)).toEqual({ state: "ready", surfaces: [surface] });
    await driver.stop(record);
    expect(await driver.inspect(record)).toEqual({ state: "stopped", surfaces: [] });
  });

  it("keeps state.count between runs, gone after a reset and after a delete", async () => {
    const { driver, states } = driverWith();
    const record = computeRecord("env_c");
    const [surface] = (await driver.start(record)).surfaces;
    const bump = { code: "state.count = (state.count ?? 0) + 1; return state.count" };
    expect((await driver.execute(surface, "run_code", bump)).data?.output).toBe("→ 1");
    expect((await driver.execute(surface, "run_code", bump)).data?.output).toBe("→ 2");
    await driver.reset(record);
    expect((await driver.execute(surface, "run_code", bump)).data?.output).toBe("→ 1");
    await driver.delete(record);
    expect(states.states.has("env_c")).toBe(false);
    expect(await driver.inspect(record)).toEqual({ state: "stopped", surfaces: [] });
  });

  it("answers a run as a step result with the output and the time-out as data", async () => {
    const { driver } = driverWith();
    const [surface] = (await driver.start(computeRecord("env_c"))).surfaces;
    const finished = await driver.execute(surface, "run_code", { content: 'console.log("a"); return 2' });
    expect(finished).toMatchObject({ success: true, data: { output: "log: a\n→ 2", timedOut: false } });
    expect(finished.message).toMatch(/^run_code finished in \d+ms$/);

    expect(await driver.execute(surface, "run_code", { code: "for (;;) {}", timeoutMs: 300 })).toMatchObject({
      success: false,
      failureReason: "execution",
      message: `run_code failed: ${timedOutText(300)}`,
      data: { output: "", timedOut: true },
    });
    expect(await driver.execute(surface, "run_code", { code: 'throw new Error("boom")' })).toMatchObject({
      success: false,
      message: "run_code failed: boom",
    });
  });

  it.each([
    ["blank code", "run_code", { code: "   " }, EMPTY_CODE, "execution"],
    ["no code", "run_code", { timeoutMs: 300 }, EMPTY_CODE, "execution"],
    ["a click", "click", { x: 1 }, COMPUTE_ONLY_RUNS_CODE, "policy"],
    ["a shell step", "shell", { command: "dir" }, COMPUTE_ONLY_RUNS_CODE, "policy"],
  ])("refuses %s, running nothing", async (_name, action, params, message, failureReason) => {
    const spawn = vi.fn(async () => inProcessSandbox(engine));
    const { driver } = driverWith({ spawn });
    const [surface] = (await driver.start(computeRecord("env_c"))).surfaces;
    expect(await driver.execute(surface, action, params)).toMatchObject({ success: false, message, failureReason });
    expect(spawn).not.toHaveBeenCalled();
  });

  it.each<[RunWaitOutcome, boolean, string]>([
    ["elapsed", true, "waited 1500ms"],
    ["skipped", true, "wait skipped by user"],
    ["cancelled", false, "wait cancelled (run stopped)"],
  ])("a %s wait", async (outcome, success, message) => {
    const { driver, runWait } = driverWith({}, outcome);
    const [surface] = (await driver.start(computeRecord("env_c"))).surfaces;
    expect(await driver.execute(surface, "wait", { ms: 1500 })).toMatchObject({ success, message });
    expect(runWait.hold).toHaveBeenCalledWith({ kind: "wait", label: "Waiting 1.5 s", totalMs: 1500 });
  });
});
