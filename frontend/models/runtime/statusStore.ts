// The runtime's status as the settings views watch it: health, modes and class availability,
// refreshed on demand with superseded refreshes dropped.

import { DEFAULT_RUNTIME_BASE_URL, normalizeRuntimeBaseUrl } from "../../settings/baseUrls";
import type { ProviderFetch } from "../providerFetch";
import type { RuntimeAvailability, RuntimeClass } from "../runtimeModes";
import { CorvantheRuntimeError } from "./errors";
import {
  BUILTIN_RUNTIME_MODE_RECORDS,
  type ClassAvailabilitySnapshot,
  type RuntimeModeRecord,
  fetchRuntimeClasses,
  listRuntimeModes,
} from "./modesAndClasses";
import { probeRuntime } from "./probe";
import type { RuntimeCallOptions } from "./request";
import { ListenerSet } from "../../common/listenerSet";

const CLASSES_FRESH_MS = 30000;

export type RuntimeHealth = "unknown" | "checking" | "online" | "offline";

export interface RuntimeStatusSnapshot {
  baseUrl: string;
  health: RuntimeHealth;
  unauthorized: boolean;
  modes: RuntimeModeRecord[];
  modesFromRuntime: boolean;
  classes: ClassAvailabilitySnapshot | null;
  lastProbeAt: number | null;
}

export interface RuntimeStatusDeps {
  now: () => number;
  fetchImpl: ProviderFetch;
  defaultCredential?: () => string;
}

function initialSnapshot(): RuntimeStatusSnapshot {
  return {
    baseUrl: DEFAULT_RUNTIME_BASE_URL,
    health: "unknown",
    unauthorized: false,
    modes: BUILTIN_RUNTIME_MODE_RECORDS,
    modesFromRuntime: false,
    classes: null,
    lastProbeAt: null,
  };
}

export class RuntimeStatusStore {
  private snapshot = initialSnapshot();
  private readonly listeners = new ListenerSet<RuntimeStatusSnapshot>();
  private inFlight: { key: string; promise: Promise<RuntimeStatusSnapshot> } | null = null;
  private generation = 0;

  constructor(private readonly deps: RuntimeStatusDeps) {}

  getSnapshot = (): RuntimeStatusSnapshot => this.snapshot;

  subscribe = (listener: (s: RuntimeStatusSnapshot) => void): (() => void) =>
    this.listeners.subscribeWithCurrent(listener, this.snapshot);

  set(partial: Partial<RuntimeStatusSnapshot>): void {
    this.snapshot = { ...this.snapshot, ...partial };
    this.listeners.notify(this.snapshot);
  }

  classAvailability(): Partial<Record<RuntimeClass, RuntimeAvailability>> | undefined {
    const classes = this.snapshot.classes?.classes;
    if (!classes || Object.keys(classes).length === 0) return undefined;
    const out: Partial<Record<RuntimeClass, RuntimeAvailability>> = {};
    for (const [name, entry] of Object.entries(classes)) if (entry) out[name as RuntimeClass] = entry.availability;
    return out;
  }

  reset(): void {
    this.generation++;
    this.inFlight = null;
    this.snapshot = initialSnapshot();
    this.listeners.notify(this.snapshot);
  }

  /**
   * Joins a refresh in flight only for the same address and secret; any newer refresh
   * supersedes older ones, whose results are then dropped.
   */
  refresh(
    baseUrl: string,
    secret: string,
    options: { force?: boolean; fetchImpl?: ProviderFetch } = {},
  ): Promise<RuntimeStatusSnapshot> {
    const base = normalizeRuntimeBaseUrl(baseUrl);
    const key = `${base}\n${secret.trim()}`;
    if (this.inFlight && !options.force && this.inFlight.key === key) return this.inFlight.promise;
    const generation = ++this.generation;
    const promise = this.runRefresh(base, secret, generation, options).finally(() => {
      if (this.inFlight?.promise === promise) this.inFlight = null;
    });
    this.inFlight = { key, promise };
    return promise;
  }

  private async runRefresh(
    base: string,
    secret: string,
    generation: number,
    options: { force?: boolean; fetchImpl?: ProviderFetch },
  ): Promise<RuntimeStatusSnapshot> {
    const current = () => generation === this.generation;
    const call: RuntimeCallOptions = {
      fetchImpl: options.fetchImpl ?? this.deps.fetchImpl,
      secretKey: secret,
      defaultCredential: this.deps.defaultCredential?.(),
    };
    const previousBase = this.snapshot.baseUrl;
    this.set({ baseUrl: base, health: "checking" });
    const probe = await probeRuntime(base, call);
    if (!current()) return this.snapshot;
    if (!probe.ok) {
      this.set({
        health: "offline",
        unauthorized: probe.unauthorized === true,
        lastProbeAt: this.deps.now(),
        classes: null,
      });
      return this.snapshot;
    }
    let unauthorized = false;
    let modes = this.snapshot.modes;
    let modesFromRuntime = this.snapshot.modesFromRuntime;
    try {
      const listed = await listRuntimeModes(base, call);
      if (listed.length > 0) {
        modes = listed;
        modesFromRuntime = true;
      }
    } catch (error) {
      if (error instanceof CorvantheRuntimeError && error.info.code === "unauthorized") unauthorized = true;
    }
    if (!current()) return this.snapshot;
    let classes = this.snapshot.classes;
    if (!classes || previousBase !== base || this.deps.now() - classes.fetchedAt > CLASSES_FRESH_MS || options.force) {
      try {
        classes = await fetchRuntimeClasses(base, { ...call, now: this.deps.now });
      } catch {
        // keep the previous snapshot
      }
      if (!current()) return this.snapshot;
    }
    this.set({ health: "online", unauthorized, modes, modesFromRuntime, classes, lastProbeAt: this.deps.now() });
    return this.snapshot;
  }
}
