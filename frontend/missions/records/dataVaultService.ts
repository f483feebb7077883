// The Data Vault: the values runs captured, by storage key, across runs. Each key keeps its latest
// value and a short history; later runs read them as the template source "vault". Guessed
// captures (inferred, unavailable, or context from a clipboard fallback) are never kept.

import { capturedContent } from "../../plan/capturedContent";
import type { Clock } from "../../common/clock";
import { ListenerSet } from "../../common/listenerSet";
import { type PhaseOutput, isFiniteNumber, isPlainObject, isText } from "../../plan/planTypes";
import type { RunCompleteListener, RunTrace } from "../../plan/run";

export const DATA_VAULT_STORAGE_KEY = "corvanthe_halyx_data_vault_v1";
export const DATA_VAULT_MAX_KEYS = 100;
export const DATA_VAULT_MAX_VALUE_CHARS = 20000;
export const DATA_VAULT_MAX_HISTORY = 5;
export const DATA_VAULT_PHASE_ID = "data_vault";

const SKIPPED_KINDS = new Set(["inferred", "unavailable", "context"]);

export interface VaultHistoryItem {
  value: string;
  ts: number;
  runPlanId?: string;
}

export interface VaultEntry {
  key: string;
  value: string;
  captureKind?: string;
  updatedAt: number;
  runPlanId?: string;
  history: VaultHistoryItem[];
}

export interface VaultHarvestDeps {
  subscribeRunComplete(listener: RunCompleteListener): () => void;
  getAllCapturedOutputs(): Record<string, PhaseOutput>;
  getLoopBindingNames(): string[];
  now?: () => number;
}

export interface DataVaultDeps {
  storage(): Storage | undefined;
  clock: Clock;
}

function historyOf(value: unknown): VaultHistoryItem[] {
  if (!Array.isArray(value)) return [];
  const items: VaultHistoryItem[] = [];
  for (const item of value) {
    if (!isPlainObject(item) || typeof item.value !== "string" || !isFiniteNumber(item.ts)) continue;
    const kept: VaultHistoryItem = { value: item.value.slice(0, DATA_VAULT_MAX_VALUE_CHARS), ts: item.ts };
    if (typeof item.runPlanId === "string") kept.runPlanId = item.runPlanId;
    items.push(kept);
  }
  return items.slice(0, DATA_VAULT_MAX_HISTORY);
}

export class DataVaultService {
  private entries = new Map<string, VaultEntry>();
  private readonly listeners = new ListenerSet();
  private unsubscribe: (() => void) | null = null;

  constructor(private readonly deps: DataVaultDeps) {
    this.load();
  }

  /** Subscribes once to finished runs; later calls do nothing until dispose. */
  init(harvest: VaultHarvestDeps): void {
    if (this.unsubscribe) return;
    this.unsubscribe = harvest.subscribeRunComplete((trace) => {
      try {
        this.harvestRun(trace, harvest);
      } catch {
        // A run that cannot be harvested leaves the vault as it was.
      }
    });
  }

  dispose(): void {
    this.unsubscribe?.();
    this.unsubscribe = null;
  }

  /** Keeps the run's captured values; answers how many keys were written. */
  harvestRun(trace: Pick<RunTrace, "planId">, harvest: Omit<VaultHarvestDeps, "subscribeRunComplete">): number {
    const outputs = harvest.getAllCapturedOutputs();
    const loopNames = new Set(harvest.getLoopBindingNames());
    const now = harvest.now?.() ?? this.deps.clock.now();
    let written = 0;
    for (const [key, output] of Object.entries(isPlainObject(outputs) ? outputs : {})) {
      if (!key || loopNames.has(key) || !isPlainObject(output)) continue;
      if (SKIPPED_KINDS.has(String(output.captureKind))) continue;
      const value = capturedContent(output).slice(0, DATA_VAULT_MAX_VALUE_CHARS);
      if (!value.trim()) continue;
      const entry: VaultEntry = this.written(key, value, now, trace.planId);
      entry.captureKind = String(output.captureKind);
      written += 1;
    }
    while (this.entries.size > DATA_VAULT_MAX_KEYS) this.entries.delete(this.entries.keys().next().value as string);
    if (written > 0) this.changed();
    return written;
  }

  /** Most recently updated first. */
  list(): VaultEntry[] {
    return [...this.entries.values()].sort((a, b) => b.updatedAt - a.updatedAt).map(copyOf);
  }

  get(key: string): VaultEntry | undefined {
    const entry = this.entries.get(key);
    return entry ? copyOf(entry) : undefined;
  }

  set(key: string, value: string): void {
    const trimmed = typeof key === "string" ? key.trim() : "";
    if (!trimmed) return;
    this.written(trimmed, String(value).slice(0, DATA_VAULT_MAX_VALUE_CHARS), this.deps.clock.now());
    this.changed();
  }

  remove(key: string): void {
    if (this.entries.delete(key)) this.changed();
  }

  clear(): void {
    this.entries.clear();
    try {
      this.deps.storage()?.removeItem(DATA_VAULT_STORAGE_KEY);
    } catch {
      // Storage refused; the vault is empty in memory.
    }
    this.listeners.notify();
  }

  /** The template source "vault", or undefined when the vault is empty. */
  asTemplateOutputs(): Record<string, PhaseOutput> | undefined {
    if (this.entries.size === 0) return undefined;
    const extractedData = Object.fromEntries([...this.entries.values()].map((entry) => [entry.key, entry.value]));
    return { vault: { phaseId: DATA_VAULT_PHASE_ID, extractedData, confidence: 1, captureKind: "deterministic" } };
  }

  subscribe = (listener: () => void): (() => void) => this.listeners.subscribe(listener);

  /** Writes a value as the key's newest (it moves to the end of the insertion order). */
  private written(key: string, value: string, now: number, runPlanId?: string): VaultEntry {
    const previous = this.entries.get(key);
    let history = previous?.history ?? [];
    if (previous && previous.value !== value) {
      const earlier: VaultHistoryItem = { value: previous.value, ts: previous.updatedAt };
      if (previous.runPlanId !== undefined) earlier.runPlanId = previous.runPlanId;
      history = [earlier, ...history].slice(0, DATA_VAULT_MAX_HISTORY);
    }
    const entry: VaultEntry = { key, value, updatedAt: now, history };
    if (runPlanId !== undefined) entry.runPlanId = runPlanId;
    this.entries.delete(key);
    this.entries.set(key, entry);
    return entry;
  }

  private load(): void {
    try {
      const text = this.deps.storage()?.getItem(DATA_VAULT_STORAGE_KEY);
      const stored: unknown = text ? JSON.parse(text) : [];
      if (!Array.isArray(stored)) return;
      for (const item of stored) {
        if (!isPlainObject(item) || !isText(item.key) || typeof item.value !== "string") continue;
        if (!isFiniteNumber(item.updatedAt) || !Array.isArray(item.history)) continue;
        const entry: VaultEntry = {
          key: item.key,
          value: item.value.slice(0, DATA_VAULT_MAX_VALUE_CHARS),
          updatedAt: item.updatedAt,
          history: historyOf(item.history),
        };
        if (typeof item.captureKind === "string") entry.captureKind = item.captureKind;
        if (typeof item.runPlanId === "string") entry.runPlanId = item.runPlanId;
        this.entries.delete(entry.key);
        this.entries.set(entry.key, entry);
      }
    } catch {
      this.entries.clear();
    }
  }

  private changed(): void {
    try {
      this.deps.storage()?.setItem(DATA_VAULT_STORAGE_KEY, JSON.stringify([...this.entries.values()]));
    } catch {
      // A refused save keeps the vault in memory.
    }
    this.listeners.notify();
  }
}

function copyOf(entry: VaultEntry): VaultEntry {
  return { ...entry, history: entry.history.map((item) => ({ ...item })) };
}
