// One run of mission code for a compute workspace: the workspace's state in, a fresh sandbox, the
// answer as output text, the state saved back, and the sandbox ended whatever happened. The time
// limit runs on the page's timer from the moment the sandbox is asked for, so neither a slow engine
// load nor code that never lets its own interrupt check run can carry a run past it.

import type { TimerApi } from "../../common/clock";
import { errorText } from "../../common/errorText";
import type { ComputeStateStore } from "./webComputeState";
import { COMPUTE_OUTPUT_LIMIT, type ComputeState, type SandboxAnswer, type SandboxRequest } from "./webComputeSandbox";

export const DEFAULT_RUN_TIMEOUT_MS = 10000;
export const MIN_RUN_TIMEOUT_MS = 250;
export const MAX_RUN_TIMEOUT_MS = 60000;
/** The engine loads in well under a second; a sandbox that never gets ready must not hold a step forever. */
export const ENGINE_LOAD_LIMIT_MS = 15000;

export const NO_WORKERS = "Web Workers are not available in this runtime";
export const WORKER_ERROR = "worker error";
export const timedOutText = (ms: number) => `run_code timed out after ${ms}ms and was terminated`;
export const engineLoadText = (ms: number) => `the compute engine did not load within ${ms}ms`;

export interface ComputeRunResult {
  ok: boolean;
  output: string;
  error?: string;
  elapsedMs: number;
  timedOut: boolean;
}

/** A sandbox for one run: `ready` settles once its engine is loaded; `run` answers the request. */
export interface ComputeSandbox {
  readonly ready: Promise<void>;
  run(request: SandboxRequest): Promise<SandboxAnswer>;
  terminate(): void;
}

export interface ComputeRunDeps {
  workersAvailable(): boolean;
  /** A fresh sandbox for one run (its code may load on first use). */
  spawn(): Promise<ComputeSandbox>;
  states: ComputeStateStore;
  timers: TimerApi;
  now(): number;
}

/** `timeoutMs` (default 10000) within 250..60000. */
export function clampRunTimeout(timeoutMs: number | undefined): number {
  const ms = typeof timeoutMs === "number" && Number.isFinite(timeoutMs) ? timeoutMs : DEFAULT_RUN_TIMEOUT_MS;
  return Math.min(MAX_RUN_TIMEOUT_MS, Math.max(MIN_RUN_TIMEOUT_MS, Math.round(ms)));
}

/** The recorded lines and the answer after an arrow, one a line, cut to the output limit. */
export function formatOutput(lines: readonly string[], result: string | null): string {
  const entries = result === null ? [...lines] : [...lines, `→ ${result}`];
  return entries
    .filter((entry) => entry !== "")
    .join("\n")
    .slice(0, COMPUTE_OUTPUT_LIMIT);
}

const TIMED_OUT = Symbol("timed out");
const PAST_LIMIT = Symbol("past the limit");

/** Settles with the promise, or with TIMED_OUT after `ms`; the timer never outlives it. */
function within<T>(timers: TimerApi, ms: number, promise: Promise<T>): Promise<T | typeof TIMED_OUT> {
  let timer: unknown;
  const limit = new Promise<typeof TIMED_OUT>((resolve) => {
    timer = timers.setTimeout(() => resolve(TIMED_OUT), ms);
  });
  return Promise.race([promise, limit]).finally(() => timers.clearTimeout(timer));
}

export async function runComputeCode(
  deps: ComputeRunDeps,
  environmentId: string,
  code: string,
  timeoutMs?: number,
): Promise<ComputeRunResult> {
  if (!deps.workersAvailable()) return { ok: false, output: "", error: NO_WORKERS, elapsedMs: 0, timedOut: false };
  const limit = clampRunTimeout(timeoutMs);
  const started = deps.now();
  const elapsed = () => Math.max(0, deps.now() - started);
  const failure = (error: string, timedOut = false): ComputeRunResult => ({
    ok: false,
    output: "",
    error,
    elapsedMs: elapsed(),
    timedOut,
  });
  const loaded: ComputeState = await deps.states.load(environmentId);
  let deadlineTimer: unknown;
  const deadline = new Promise<typeof PAST_LIMIT>((resolve) => {
    deadlineTimer = deps.timers.setTimeout(() => resolve(PAST_LIMIT), limit);
  });
  const beforeDeadline = <T>(promise: Promise<T>) => Promise.race([promise, deadline]);
  const spawned = deps.spawn();
  try {
    const ready = await within(
      deps.timers,
      ENGINE_LOAD_LIMIT_MS,
      beforeDeadline(spawned.then((sandbox) => sandbox.ready)),
    );
    if (ready === PAST_LIMIT) return failure(timedOutText(limit), true);
    if (ready === TIMED_OUT) return failure(engineLoadText(ENGINE_LOAD_LIMIT_MS));
    const sandbox = await spawned;
    // A pending answer can never settle: only the time limit ends it. The sandbox's own interrupt
    // gets what is left of the limit, so it stops in step with the page's timer.
    const answered = sandbox
      .run({ code, state: loaded, timeoutMs: Math.max(0, limit - elapsed()) })
      .then((answer) => (answer.kind === "pending" ? new Promise<never>(() => undefined) : answer));
    const answer = await beforeDeadline(answered);
    if (answer === PAST_LIMIT || answer.kind !== "finished") return failure(timedOutText(limit), true);
    const output = formatOutput(answer.lines, answer.result);
    try {
      await deps.states.save(environmentId, answer.state ?? loaded);
    } catch (error) {
      return { ok: false, output, error: `the workspace state was not saved: ${errorText(error)}`, ...done(elapsed()) };
    }
    return {
      ok: answer.error === undefined,
      output,
      ...(answer.error !== undefined ? { error: answer.error } : {}),
      ...done(elapsed()),
    };
  } catch (error) {
    return failure(errorText(error) || WORKER_ERROR);
  } finally {
    deps.timers.clearTimeout(deadlineTimer);
    // Also ends a sandbox that arrives after the run gave up on it.
    void spawned.then(
      (sandbox) => sandbox.terminate(),
      () => undefined,
    );
  }
}

const done = (elapsedMs: number) => ({ elapsedMs, timedOut: false });
