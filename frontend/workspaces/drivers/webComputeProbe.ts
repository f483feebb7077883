// What the page offers compute runs, checked by trying each facility, and whether that makes the
// compute tier available. The facilities are passed in, so the checks run against fakes in tests.

import type { TimerApi } from "../../common/clock";
import { errorText } from "../../common/errorText";

export type ProbeEntry = { available: true } | { available: false; reason: string };

export interface ComputeProbe {
  opfs: ProbeEntry;
  indexedDb: ProbeEntry;
  webWorkers: ProbeEntry;
  webGpu: ProbeEntry;
  webAssembly: ProbeEntry;
  persistentStorage: ProbeEntry;
  python: ProbeEntry;
}

export const WORKER_PROBE_LIMIT_MS = 1500;
/** The smallest module: the magic bytes and version 1. */
const EMPTY_WASM_MODULE = new Uint8Array([0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00]);

export const PROBE_TEXTS = {
  noOpfs: "navigator.storage.getDirectory is not available in this runtime",
  opfsClosed: "OPFS root directory could not be opened",
  opfsFailed: (message: string) => `OPFS probe failed: ${message}`,
  noIndexedDb: "indexedDB is not available in this runtime",
  noWorker: "Worker constructor is not available",
  workerSilent: "a test Worker did not answer (blocked by CSP worker-src or unsupported)",
  workerFailed: (message: string) => `Worker probe failed: ${message}`,
  noGpu: "navigator.gpu is not available (WebGPU off in this WebView2)",
  gpuNull: "WebGPU adapter request returned null",
  gpuFailed: (message: string) => `WebGPU probe failed: ${message}`,
  noWasm: "WebAssembly is not available",
  wasmRejected: "WebAssembly.validate rejected a minimal module (wasm-unsafe-eval blocked?)",
  wasmFailed: (message: string) => `WebAssembly probe failed: ${message}`,
  noPersist: "StorageManager.persist is not available",
  persistRefused: "the platform refused persistent storage — data is best-effort and may be evicted",
  persistFailed: (message: string) => `persist() failed: ${message}`,
  noPython: "Python is not included in this build.",
  noWorkers: "Web Workers unavailable",
  noStorage: "no storage available",
} as const;

/** A worker as the probe uses it. */
export interface EchoWorker {
  onmessage: ((event: { data: unknown }) => void) | null;
  onerror: ((event: unknown) => void) | null;
  postMessage(message: unknown): void;
  terminate(): void;
}

export interface ComputeFacilities {
  storage?: { getDirectory?: unknown; persist?: unknown };
  indexedDB?: unknown;
  /** Whether the page has a Worker constructor. */
  hasWorker: boolean;
  /** A fresh worker of the bundled echo script (the script above). */
  echoWorker(): Promise<EchoWorker>;
  gpu?: { requestAdapter?: unknown };
  webAssembly?: { validate?: unknown };
  timers: TimerApi;
}

const yes: ProbeEntry = { available: true };
const no = (reason: string): ProbeEntry => ({ available: false, reason });

async function probeOpfs(storage: ComputeFacilities["storage"]): Promise<ProbeEntry> {
  const getDirectory = storage?.getDirectory;
  if (typeof getDirectory !== "function") return no(PROBE_TEXTS.noOpfs);
  try {
    return (await getDirectory.call(storage)) ? yes : no(PROBE_TEXTS.opfsClosed);
  } catch (error) {
    return no(PROBE_TEXTS.opfsFailed(errorText(error)));
  }
}

async function probeWorkers(facilities: ComputeFacilities): Promise<ProbeEntry> {
  if (!facilities.hasWorker) return no(PROBE_TEXTS.noWorker);
  let worker: EchoWorker | null = null;
  let timer: unknown;
  try {
    worker = await facilities.echoWorker();
    const echoed = await new Promise<boolean>((resolve) => {
      timer = facilities.timers.setTimeout(() => resolve(false), WORKER_PROBE_LIMIT_MS);
      worker!.onmessage = (event) => resolve(event.data === "ping");
      worker!.onerror = () => resolve(false);
      worker!.postMessage("ping");
    });
    return echoed ? yes : no(PROBE_TEXTS.workerSilent);
  } catch (error) {
    return no(PROBE_TEXTS.workerFailed(errorText(error)));
  } finally {
    facilities.timers.clearTimeout(timer);
    worker?.terminate();
  }
}

async function probeGpu(gpu: ComputeFacilities["gpu"]): Promise<ProbeEntry> {
  const requestAdapter = gpu?.requestAdapter;
  if (typeof requestAdapter !== "function") return no(PROBE_TEXTS.noGpu);
  try {
    return (await requestAdapter.call(gpu)) ? yes : no(PROBE_TEXTS.gpuNull);
  } catch (error) {
    return no(PROBE_TEXTS.gpuFailed(errorText(error)));
  }
}

function probeWasm(webAssembly: ComputeFacilities["webAssembly"]): ProbeEntry {
  const validate = webAssembly?.validate;
  if (typeof validate !== "function") return no(PROBE_TEXTS.noWasm);
  try {
    return validate.call(webAssembly, EMPTY_WASM_MODULE) === true ? yes : no(PROBE_TEXTS.wasmRejected);
  } catch (error) {
    return no(PROBE_TEXTS.wasmFailed(errorText(error)));
  }
}

async function probePersist(storage: ComputeFacilities["storage"]): Promise<ProbeEntry> {
  const persist = storage?.persist;
  if (typeof persist !== "function") return no(PROBE_TEXTS.noPersist);
  try {
    return (await persist.call(storage)) === true ? yes : no(PROBE_TEXTS.persistRefused);
  } catch (error) {
    return no(PROBE_TEXTS.persistFailed(errorText(error)));
  }
}

/** Every check at once. */
export async function probeCompute(facilities: ComputeFacilities): Promise<ComputeProbe> {
  const [opfs, webWorkers, webGpu, persistentStorage] = await Promise.all([
    probeOpfs(facilities.storage),
    probeWorkers(facilities),
    probeGpu(facilities.gpu),
    probePersist(facilities.storage),
  ]);
  return {
    opfs,
    indexedDb: facilities.indexedDB ? yes : no(PROBE_TEXTS.noIndexedDb),
    webWorkers,
    webGpu,
    webAssembly: probeWasm(facilities.webAssembly),
    persistentStorage,
    python: no(PROBE_TEXTS.noPython),
  };
}

const reasonOf = (entry: ProbeEntry) => (entry.available ? undefined : entry.reason);

/** Available with working workers and some storage; otherwise the workers' reason, else the storage's. */
export function computeTier(probe: ComputeProbe): { available: boolean; reason?: string } {
  if (!probe.webWorkers.available)
    return { available: false, reason: reasonOf(probe.webWorkers) ?? PROBE_TEXTS.noWorkers };
  if (probe.indexedDb.available || probe.opfs.available) return { available: true };
  return {
    available: false,
    reason: reasonOf(probe.opfs) ?? reasonOf(probe.indexedDb) ?? PROBE_TEXTS.noStorage,
  };
}

/** The page's own facilities; the echo worker comes from the bundle, through `echoWorker`. */
export function pageComputeFacilities(echoWorker: () => Promise<EchoWorker>, timers: TimerApi): ComputeFacilities {
  const navigator = globalThis.navigator as (Navigator & { gpu?: { requestAdapter?: unknown } }) | undefined;
  return {
    storage: navigator?.storage,
    indexedDB: globalThis.indexedDB,
    hasWorker: typeof globalThis.Worker === "function",
    echoWorker,
    gpu: navigator?.gpu,
    webAssembly: globalThis.WebAssembly,
    timers,
  };
}
