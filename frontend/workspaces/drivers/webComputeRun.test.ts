import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import type { QuickJSWASMModule } from "quickjs-emscripten-core";
import { browserTimers } from "../../common/clock";
import { MemoryComputeStateStore, inProcessSandbox, loadTestEngine } from "../../testing/computeSandboxFixture";
import {
  type ComputeRunDeps,
  type ComputeSandbox,
  NO_WORKERS,
  clampRunTimeout,
  formatOutput,
  runComputeCode,
  timedOutText,
} from "./webComputeRun";
import { COMPUTE_OUTPUT_LIMIT } from "./webComputeSandbox";

let engine: QuickJSWASMModule;
beforeAll(async () => {
  engine = await loadTestEngine();
});

/** The real engine in this process, on real timers (a busy loop blocks the thread, as in a worker). */
function runner(states = new MemoryComputeStateStore(), spawn?: () => ComputeSandbox) {
  const sandboxes: ReturnType<typeof inProcessSandbox>[] = [];
  const deps: ComputeRunDeps = {
    workersAvailable: () => true,
    spawn: async () => {
      if (spawn) return spawn();
      const sandbox = inProcessSandbox(engine);
      sandboxes.push(sandbox);
      return sandbox;
    },
    states,
    timers: browserTimers,
    now: () => Date.now(),
  };
  return {
    deps,
    states,
    sandboxes,
    run: (code: string, timeoutMs?: number) => runComputeCode(deps, "env_c", code, timeoutMs),
  };
}

describe("running code in the sandbox", () => {
  it.each([
    ["logs and answers", 'console.log("a"); return 2;', { ok: true, output: "log: a\n→ 2" }],
    [
      "each level, text as is, others as JSON",
      'console.info("n", 1, {a: [1]}); console.warn(null); console.error(undefined)',
      {
        ok: true,
        output: 'info: n 1 {"a":[1]}\nwarn: null\nerror: undefined',
      },
    ],
    ["no answer without a result", "const x = 1;", { ok: true, output: "" }],
    ["a text answer unchanged, an object as JSON", 'return {b: "c"}', { ok: true, output: '→ {"b":"c"}' }],
    ["no fetch", "return typeof fetch", { ok: true, output: "→ undefined" }],
    [
      "nothing of the page",
      "return [typeof window, typeof self, typeof XMLHttpRequest, typeof WebSocket, typeof importScripts].join()",
      {
        ok: true,
        output: "→ undefined,undefined,undefined,undefined,undefined",
      },
    ],
    [
      "calling fetch fails",
      'await fetch("https://example.com/")',
      { ok: false, output: "", error: "'fetch' is not defined" },
    ],
    [
      "a cyclic argument",
      'const a = {}; a.self = a; console.log("x", a)',
      { ok: true, output: "log: [unserializable]" },
    ],
    ["strict mode", "undeclared = 1", { ok: false, error: "'undeclared' is not defined" }],
    ["a syntax error", "return (", { ok: false, output: "" }],
    ["await inside", "const v = await Promise.resolve(3); return v * 2", { ok: true, output: "→ 6" }],
    ["a thrown text", 'throw "plain"', { ok: false, error: "plain" }],
    [
      "deep recursion fails with the engine's message",
      "function f() { return f() + 1 } return f()",
      {
        ok: false,
        error: "stack overflow",
      },
    ],
    [
      "a 64 MiB fill fails with the engine's message",
      'state.big = "x".repeat(70 * 1024 * 1024)',
      {
        ok: false,
        error: "out of memory",
      },
    ],
  ])("%s", async (_name, code, expected) => {
    const result = await runner().run(code);
    expect(result).toMatchObject({ timedOut: false, ...expected });
  });

  it("cannot end the function body early", async () => {
    const result = await runner().run("}); console.log('outside'); (async function () {");
    expect(result.ok).toBe(false);
    expect(result.output).toBe("");
  });

  it("keeps what a throwing run did to the state", async () => {
    const { states, run } = runner();
    states.states.set("env_c", { before: true });
    const result = await run('state.count = 1; console.log("ran"); throw new Error("boom")');
    expect(result).toMatchObject({ ok: false, error: "boom", output: "log: ran" });
    expect(states.states.get("env_c")).toEqual({ before: true, count: 1 });
  });

  it("keeps the state between runs of one workspace", async () => {
    const { run, deps } = runner();
    await run("state.count = (state.count ?? 0) + 1");
    expect(await run("state.count += 1; return state.count")).toMatchObject({ ok: true, output: "→ 2" });
    expect(await runComputeCode(deps, "env_other", "return state.count ?? 'none'")).toMatchObject({ output: "→ none" });
  });

  it("saves the loaded state when the answered one cannot be read back", async () => {
    const { states, run } = runner();
    states.states.set("env_c", { kept: 1 });
    const result = await run("state.self = state; return 1");
    expect(result).toMatchObject({ ok: true, output: "→ 1" });
    expect(states.states.get("env_c")).toEqual({ kept: 1 });
  });

  it.each([
    ["a loop that never ends", "for (;;) {}", 300, 300],
    ["a loop that catches everything", "for (;;) { try { for (;;) {} } catch (e) {} }", 300, 300],
    ["a promise that never settles", "await new Promise(() => {})", 300, 300],
    ["a limit below the least", "for (;;) {}", 10, 250],
  ])("%s is stopped at the time limit, the state unchanged", async (_name, code, timeoutMs, limit) => {
    const { states, run, sandboxes } = runner();
    states.states.set("env_c", { count: 5 });
    const result = await run(`state.count = 99; ${code}`, timeoutMs);
    expect(result).toMatchObject({ ok: false, output: "", error: timedOutText(limit), timedOut: true });
    expect(result.elapsedMs).toBeGreaterThanOrEqual(limit - 5);
    expect(states.states.get("env_c")).toEqual({ count: 5 });
    expect(sandboxes.every((sandbox) => sandbox.terminated)).toBe(true);
  });

  it("keeps no more than the output limit of what is logged", async () => {
    const result = await runner().run('for (let i = 0; i < 5000; i++) console.log("y".repeat(100)); return "end"');
    expect(result.ok).toBe(true);
    expect(result.output).toHaveLength(COMPUTE_OUTPUT_LIMIT);
  });

  it("reports a sandbox that fails to start, and one without workers", async () => {
    const broken: ComputeSandbox = {
      ready: Promise.reject(new Error("CompileError: wasm blocked")),
      run: async () => ({ kind: "pending" }),
      terminate: () => undefined,
    };
    broken.ready.catch(() => undefined);
    expect(await runner(undefined, () => broken).run("return 1")).toMatchObject({
      ok: false,
      output: "",
      error: "CompileError: wasm blocked",
      timedOut: false,
    });
    const { deps } = runner();
    expect(await runComputeCode({ ...deps, workersAvailable: () => false }, "env_c", "return 1")).toEqual({
      ok: false,
      output: "",
      error: NO_WORKERS,
      elapsedMs: 0,
      timedOut: false,
    });
  });

  it("does not call a run whose state could not be saved a success", async () => {
    const states = new MemoryComputeStateStore();
    states.saveError = new Error("QuotaExceededError");
    expect(await runner(states).run("state.a = 1; return 1")).toMatchObject({
      ok: false,
      output: "→ 1",
      error: "the workspace state was not saved: QuotaExceededError",
    });
  });
});

describe("run limits and output", () => {
  it.each([
    [undefined, 10000],
    [10, 250],
    [300, 300],
    [120000, 60000],
    [Number.NaN, 10000],
  ])("a limit of %s runs for %i ms", (asked, ms) => {
    expect(clampRunTimeout(asked)).toBe(ms);
  });

  it("joins lines and the answer, drops empty entries and cuts at the limit", () => {
    expect(formatOutput(["log: a", ""], "")).toBe("log: a\n→ ");
    expect(formatOutput([], null)).toBe("");
    expect(formatOutput(["x".repeat(COMPUTE_OUTPUT_LIMIT)], "1")).toHaveLength(COMPUTE_OUTPUT_LIMIT);
  });
});

describe("the time limit on the page's timer", () => {
  afterEach(() => vi.useRealTimers());

  /** A sandbox whose worker is held by its code: it answers nothing until it is terminated. */
  function heldSandbox(readyAfterMs: number) {
    const sandbox = {
      terminatedAt: -1,
      asked: [] as number[],
      ready: new Promise<void>((resolve) => setTimeout(resolve, readyAfterMs)),
      run: (request: { timeoutMs: number }) => {
        sandbox.asked.push(request.timeoutMs);
        return new Promise<never>(() => undefined);
      },
      terminate: () => {
        sandbox.terminatedAt = Date.now();
      },
    };
    return sandbox;
  }

  it.each([
    ["an allocation loop", "const a = []; for (;;) a.push(new Array(1e5).fill(1));", 0],
    ["a busy loop", "for (;;) {}", 0],
    ["an allocation loop after a slow engine load", "const a = []; for (;;) a.push({ n: a.length });", 1200],
    ["a busy loop whose engine outlasts the limit", "for (;;) {}", 5000],
  ])("%s ends at the limit from the start of the run", async (_name, code, readyAfterMs) => {
    vi.useFakeTimers();
    const started = Date.now();
    const sandbox = heldSandbox(readyAfterMs);
    const { deps } = runner(new MemoryComputeStateStore(), () => sandbox);
    const result = runComputeCode(deps, "env_c", code, 1500);
    await vi.advanceTimersByTimeAsync(1499);
    expect(sandbox.terminatedAt).toBe(-1);
    await vi.advanceTimersByTimeAsync(1);
    expect(await result).toEqual({
      ok: false,
      output: "",
      error: "run_code timed out after 1500ms and was terminated",
      elapsedMs: 1500,
      timedOut: true,
    });
    expect(sandbox.terminatedAt - started).toBe(1500);
    // The sandbox's own interrupt is set to what is left of the limit.
    expect(sandbox.asked).toEqual(readyAfterMs < 1500 ? [1500 - readyAfterMs] : []);
  });
});
