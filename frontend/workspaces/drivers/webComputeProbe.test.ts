import { afterEach, describe, expect, it, vi } from "vitest";
import { browserTimers } from "../../common/clock";
import {
  type ComputeFacilities,
  type ComputeProbe,
  type EchoWorker,
  PROBE_TEXTS,
  WORKER_PROBE_LIMIT_MS,
  computeTier,
  probeCompute,
} from "./webComputeProbe";

/** A worker that answers as told: echoes, stays silent, or reports an error. */
function fakeWorker(mode: "echo" | "silent" | "error" | "wrong") {
  const worker: EchoWorker & { terminated: boolean } = {
    terminated: false,
    onmessage: null,
    onerror: null,
    postMessage(message) {
      queueMicrotask(() => {
        if (mode === "echo") worker.onmessage?.({ data: message });
        if (mode === "wrong") worker.onmessage?.({ data: "pong" });
        if (mode === "error") worker.onerror?.(new Event("error"));
      });
    },
    terminate() {
      worker.terminated = true;
    },
  };
  return worker;
}

/** Everything works, unless a case overrides it. */
function facilities(overrides: Partial<ComputeFacilities> = {}): ComputeFacilities {
  return {
    storage: { getDirectory: async () => ({ kind: "directory" }), persist: async () => true },
    indexedDB: {},
    hasWorker: true,
    echoWorker: async () => fakeWorker("echo"),
    gpu: { requestAdapter: async () => ({}) },
    webAssembly: WebAssembly,
    timers: browserTimers,
    ...overrides,
  };
}

const fails = (reason: string) => ({ available: false as const, reason });
const works = { available: true as const };

afterEach(() => {
  vi.useRealTimers();
});

describe("the compute probe", () => {
  it("finds a full page, and never Python", async () => {
    expect(await probeCompute(facilities())).toEqual({
      opfs: works,
      indexedDb: works,
      webWorkers: works,
      webGpu: works,
      webAssembly: works,
      persistentStorage: works,
      python: fails(PROBE_TEXTS.noPython),
    });
  });

  it.each<[string, Partial<ComputeFacilities>, keyof ComputeProbe, string]>([
    ["no directory entry point", { storage: { persist: async () => true } }, "opfs", PROBE_TEXTS.noOpfs],
    ["a directory that does not open", { storage: { getDirectory: async () => null } }, "opfs", PROBE_TEXTS.opfsClosed],
    [
      "a directory that throws",
      { storage: { getDirectory: async () => Promise.reject(new Error("SecurityError")) } },
      "opfs",
      "OPFS probe failed: SecurityError",
    ],
    ["no database factory", { indexedDB: undefined }, "indexedDb", PROBE_TEXTS.noIndexedDb],
    ["no Worker constructor", { hasWorker: false }, "webWorkers", PROBE_TEXTS.noWorker],
    [
      "a worker that reports an error",
      { echoWorker: async () => fakeWorker("error") },
      "webWorkers",
      PROBE_TEXTS.workerSilent,
    ],
    [
      "a worker that answers something else",
      { echoWorker: async () => fakeWorker("wrong") },
      "webWorkers",
      PROBE_TEXTS.workerSilent,
    ],
    [
      "a worker that cannot be made",
      { echoWorker: async () => Promise.reject(new Error("The operation is insecure.")) },
      "webWorkers",
      "Worker probe failed: The operation is insecure.",
    ],
    ["no navigator.gpu", { gpu: undefined }, "webGpu", PROBE_TEXTS.noGpu],
    ["no adapter", { gpu: { requestAdapter: async () => null } }, "webGpu", PROBE_TEXTS.gpuNull],
    [
      "an adapter request that throws",
      { gpu: { requestAdapter: () => Promise.reject(new Error("denied")) } },
      "webGpu",
      "WebGPU probe failed: denied",
    ],
    ["no WebAssembly", { webAssembly: undefined }, "webAssembly", PROBE_TEXTS.noWasm],
    ["a refused minimal module", { webAssembly: { validate: () => false } }, "webAssembly", PROBE_TEXTS.wasmRejected],
    [
      "a validation that throws",
      {
        webAssembly: {
          validate: () => {
            throw new Error("blocked");
          },
        },
      },
      "webAssembly",
      "WebAssembly probe failed: blocked",
    ],
    ["no persist()", { storage: { getDirectory: async () => ({}) } }, "persistentStorage", PROBE_TEXTS.noPersist],
    [
      "refused persistence",
      { storage: { getDirectory: async () => ({}), persist: async () => false } },
      "persistentStorage",
      PROBE_TEXTS.persistRefused,
    ],
    [
      "a persist() that throws",
      { storage: { getDirectory: async () => ({}), persist: () => Promise.reject(new Error("no")) } },
      "persistentStorage",
      "persist() failed: no",
    ],
  ])("%s", async (_name, overrides, entry, reason) => {
    expect((await probeCompute(facilities(overrides)))[entry]).toEqual(fails(reason));
  });

  it("gives a silent worker 1500 ms, then ends it", async () => {
    vi.useFakeTimers();
    const worker = fakeWorker("silent");
    const probing = probeCompute(facilities({ echoWorker: async () => worker }));
    await vi.advanceTimersByTimeAsync(WORKER_PROBE_LIMIT_MS - 1);
    let settled = false;
    void probing.then(() => (settled = true));
    await Promise.resolve();
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect((await probing).webWorkers).toEqual(fails(PROBE_TEXTS.workerSilent));
    expect(worker.terminated).toBe(true);
  });
});

describe("the compute tier", () => {
  const probe = (overrides: Partial<ComputeProbe>): ComputeProbe => ({
    opfs: works,
    indexedDb: works,
    webWorkers: works,
    webGpu: fails("x"),
    webAssembly: works,
    persistentStorage: fails("y"),
    python: fails(PROBE_TEXTS.noPython),
    ...overrides,
  });

  it.each<[string, Partial<ComputeProbe>, { available: boolean; reason?: string }]>([
    ["workers and both stores", {}, { available: true }],
    ["workers and IndexedDB only", { opfs: fails("no opfs") }, { available: true }],
    ["workers and OPFS only", { indexedDb: fails("no idb") }, { available: true }],
    ["no workers: their reason", { webWorkers: fails("blocked") }, { available: false, reason: "blocked" }],
    [
      "no storage: the OPFS reason first",
      { opfs: fails("no opfs"), indexedDb: fails("no idb") },
      { available: false, reason: "no opfs" },
    ],
    [
      "no workers and no storage: the workers' reason",
      { webWorkers: fails("blocked"), opfs: fails("no opfs"), indexedDb: fails("no idb") },
      { available: false, reason: "blocked" },
    ],
  ])("%s", (_name, overrides, expected) => {
    expect(computeTier(probe(overrides))).toEqual(expected);
  });
});
