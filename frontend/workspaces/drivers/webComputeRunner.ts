// The page's side of compute runs, a chunk of its own loaded at the first run or probe: each run
// gets a fresh bundled module worker (the engine inside loads with import(), hence the module
// format), and the probe's echo worker is bundled the same way, since the page policy admits only
// the app's own scripts.

import { browserTimers, systemClock } from "../../common/clock";
import { WORKER_ERROR, type ComputeRunResult, type ComputeSandbox, runComputeCode } from "./webComputeRun";
import type { SandboxAnswer } from "./webComputeSandbox";
import { IndexedDbComputeStateStore, type ComputeStateStore } from "./webComputeState";
import { readSandboxWorkerMessage } from "./webComputeWorkerProtocol";
import { type ComputeProbe, type EchoWorker, pageComputeFacilities, probeCompute } from "./webComputeProbe";

const workerFailure = (event: Event) => new Error((event instanceof ErrorEvent && event.message) || WORKER_ERROR);

interface Settle<T> {
  resolve(value: T): void;
  reject(error: Error): void;
}

/** A sandbox over a fresh worker of the bundled sandbox script. */
export function workerSandbox(): ComputeSandbox {
  const worker = new Worker(new URL("./webComputeSandbox.worker.ts", import.meta.url), { type: "module" });
  let readiness: Settle<void> | null = null;
  let running: Settle<SandboxAnswer> | null = null;
  const ready = new Promise<void>((resolve, reject) => (readiness = { resolve, reject }));
  // A failure before the run is asked for is reported when `ready` is awaited.
  ready.catch(() => undefined);
  // A settled promise ignores later calls, so a failure may reach both.
  const fail = (error: Error) => {
    readiness?.reject(error);
    running?.reject(error);
  };
  worker.onmessage = (event: MessageEvent<unknown>) => {
    const message = readSandboxWorkerMessage(event.data);
    if (message?.type === "ready") readiness?.resolve();
    else if (message?.type === "answer") running?.resolve(message.answer);
    else fail(new Error(message?.message || WORKER_ERROR));
  };
  worker.onerror = (event) => {
    event.preventDefault();
    fail(workerFailure(event));
  };
  worker.onmessageerror = (event) => fail(workerFailure(event));
  return {
    ready,
    run: (request) =>
      new Promise<SandboxAnswer>((resolve, reject) => {
        running = { resolve, reject };
        worker.postMessage(request);
      }),
    terminate: () => worker.terminate(),
  };
}

/**
 * Hands out fresh sandboxes one at a time, each loaded ahead of its run: the engine takes about a
 * second to load, which would otherwise come out of every run's time limit. One spare waits idle.
 */
export function warmSandboxes(make: () => ComputeSandbox = workerSandbox): () => ComputeSandbox {
  let spare: ComputeSandbox | null = null;
  return () => {
    const next = spare ?? make();
    spare = make();
    return next;
  };
}

/** A fresh worker of the probe's echo script. */
export function echoWorker(): EchoWorker {
  const worker = new Worker(new URL("./webComputeEcho.worker.ts", import.meta.url), { type: "module" });
  const echo: EchoWorker = {
    onmessage: null,
    onerror: null,
    postMessage: (message) => worker.postMessage(message),
    terminate: () => worker.terminate(),
  };
  worker.onmessage = (event) => echo.onmessage?.(event);
  worker.onerror = (event) => echo.onerror?.(event);
  return echo;
}

export interface ComputeRunner {
  runCode(environmentId: string, code: string, timeoutMs?: number): Promise<ComputeRunResult>;
}

/** Runs code in the page's workers, on the page's timers, with the state in `states` (IndexedDB by default). */
export function pageComputeRunner(
  states: ComputeStateStore = new IndexedDbComputeStateStore(() => globalThis.indexedDB),
): ComputeRunner {
  const take = warmSandboxes();
  const deps = {
    workersAvailable: () => typeof Worker === "function",
    spawn: async () => take(),
    states,
    timers: browserTimers,
    now: systemClock.now,
  };
  return { runCode: (environmentId, code, timeoutMs) => runComputeCode(deps, environmentId, code, timeoutMs) };
}

/** The compute probe of this page, with the bundled echo worker. */
export function probePageCompute(): Promise<ComputeProbe> {
  return probeCompute(pageComputeFacilities(async () => echoWorker(), browserTimers));
}
