// The persistent log of step verdicts: local storage, mirrored into a store file inside the
// desktop shell. At most 1000 entries, the oldest dropped; a burst of verdicts costs one write.

import type { TimerApi } from "../../common/clock";
import { DebouncedWriter } from "../../common/debouncedWriter";
import { ListenerSet } from "../../common/listenerSet";
import type { StoreHandle, StoreLoadOptions } from "../../shell/native";
import { isFiniteNumber, isPlainObject } from "../../plan/planTypes";
import type { VerdictLogEntry } from "../../plan/verdicts";
import { maskSecretTexts } from "../skills/secretText";
import { latestVerdicts } from "./latestVerdicts";

export const VERDICT_LOG_MAX_ENTRIES = 1000;
export const VERDICT_LOG_STORAGE_KEY = "corvanthe_halyx_step_verdicts_v1";
export const VERDICT_STORE_FILE = "verdicts.json";
export const VERDICT_STORE_KEY = "verdicts";
export const VERDICT_SAVE_DELAY_MS = 400;

export interface VerdictRollup {
  runId: string;
  total: number;
  pass: number;
  fail: number;
  inconclusive: number;
  skipped: number;
}

export interface VerdictLogDeps {
  storage(): Storage | undefined;
  isShell(): boolean;
  openStore(path: string, options: StoreLoadOptions): Promise<StoreHandle>;
  timers: TimerApi;
}

function isEntry(value: unknown): value is VerdictLogEntry {
  return (
    isPlainObject(value) &&
    typeof value.runId === "string" &&
    typeof value.planOrSkillId === "string" &&
    typeof value.stepId === "string" &&
    typeof value.outcome === "string" &&
    Array.isArray(value.checks) &&
    isFiniteNumber(value.ts)
  );
}

/** The valid entries of a stored value, the newest 1000. */
export function readVerdictEntries(value: unknown): VerdictLogEntry[] {
  return Array.isArray(value) ? value.filter(isEntry).slice(-VERDICT_LOG_MAX_ENTRIES) : [];
}

/** Both sources in time order, one entry per run, step and time stamp, the newest 1000. */
export function mergeVerdictEntries(a: readonly VerdictLogEntry[], b: readonly VerdictLogEntry[]): VerdictLogEntry[] {
  const sorted = [...a, ...b].sort((x, y) => x.ts - y.ts);
  const merged: VerdictLogEntry[] = [];
  // Duplicates share a time stamp, so after the sort they sit in the same group.
  let groupStart = 0;
  for (const entry of sorted) {
    if (merged.length === 0 || merged[merged.length - 1].ts !== entry.ts) groupStart = merged.length;
    let duplicate = false;
    for (let i = groupStart; i < merged.length && !duplicate; i++)
      duplicate = merged[i].runId === entry.runId && merged[i].stepId === entry.stepId;
    if (!duplicate) merged.push(entry);
  }
  return merged.slice(-VERDICT_LOG_MAX_ENTRIES);
}

/** The outcome counts of `entries`, under `runId`. */
function rollupOf(runId: string, entries: readonly VerdictLogEntry[]): VerdictRollup {
  const rollup: VerdictRollup = { runId, total: 0, pass: 0, fail: 0, inconclusive: 0, skipped: 0 };
  for (const { outcome } of entries) {
    rollup.total += 1;
    if (outcome === "pass" || outcome === "fail" || outcome === "inconclusive" || outcome === "skipped")
      rollup[outcome] += 1;
  }
  return rollup;
}

export class VerdictLogService {
  private entries: VerdictLogEntry[];
  private readonly listeners = new ListenerSet();
  private readonly writer: DebouncedWriter;
  private store: StoreHandle | null = null;
  private withheld: string[][] = [];

  constructor(private readonly deps: VerdictLogDeps) {
    this.entries = this.readLocal();
    this.writer = new DebouncedWriter(deps.timers, VERDICT_SAVE_DELAY_MS, () => void this.save());
  }

  /**
   * Until the answered release is called, an entry keeps no text that holds one of `values` (a
   * secret typed by the run, seen again in a title or a fingerprint): such texts are masked.
   */
  withhold(values: readonly string[]): () => void {
    const held = [...values];
    this.withheld.push(held);
    return () => {
      this.withheld = this.withheld.filter((entry) => entry !== held);
    };
  }

  append(entry: VerdictLogEntry): void {
    const secrets = this.withheld.flat();
    this.entries.push(secrets.length > 0 ? maskSecretTexts(entry, secrets) : entry);
    if (this.entries.length > VERDICT_LOG_MAX_ENTRIES) this.entries = this.entries.slice(-VERDICT_LOG_MAX_ENTRIES);
    this.listeners.notify();
    this.writer.schedule();
  }

  list(): VerdictLogEntry[] {
    return [...this.entries];
  }

  listByRun(runId: string): VerdictLogEntry[] {
    return this.entries.filter((entry) => entry.runId === runId);
  }

  /** Every verdict entry of the run, each attempt of a step counted. */
  rollup(runId: string): VerdictRollup {
    return rollupOf(runId, this.listByRun(runId));
  }

  /** The run's steps, each counted by its last attempt. */
  stepRollup(runId: string): VerdictRollup {
    return rollupOf(runId, latestVerdicts(this.listByRun(runId)));
  }

  subscribe = (listener: () => void): (() => void) => this.listeners.subscribe(listener);

  async clear(): Promise<void> {
    this.writer.cancel();
    this.entries = [];
    try {
      this.deps.storage()?.removeItem(VERDICT_LOG_STORAGE_KEY);
    } catch {
      // Storage refused: the in-memory log is empty anyway.
    }
    this.listeners.notify();
    await this.writeStoreFile([]);
  }

  /** Writes a pending save at once. */
  async flush(): Promise<void> {
    this.writer.cancel();
    await this.save();
  }

  /** Writes a pending save at once; nothing when none is waiting. */
  async settle(): Promise<void> {
    if (this.writer.isPending) await this.flush();
  }

  /**
   * At start-up: merges the store file with local storage and notifies. The file is written only
   * when local storage held entries it lacks; a load alone leaves it as it was.
   */
  async hydrateFromStoreFile(): Promise<void> {
    let fromFile: VerdictLogEntry[] = [];
    if (this.deps.isShell()) {
      try {
        fromFile = readVerdictEntries(await (await this.openStore()).get(VERDICT_STORE_KEY));
      } catch {
        fromFile = [];
      }
    }
    const merged = mergeVerdictEntries(fromFile, this.entries);
    const inFile = new Set(fromFile);
    const fileLacks = merged.some((entry) => !inFile.has(entry));
    this.entries = merged;
    this.listeners.notify();
    this.writer.cancel();
    if (fileLacks) await this.save();
    else this.writeLocal(merged.slice(-VERDICT_LOG_MAX_ENTRIES));
  }

  private readLocal(): VerdictLogEntry[] {
    try {
      const text = this.deps.storage()?.getItem(VERDICT_LOG_STORAGE_KEY);
      return text ? readVerdictEntries(JSON.parse(text)) : [];
    } catch {
      return [];
    }
  }

  private async save(): Promise<void> {
    const kept = this.entries.slice(-VERDICT_LOG_MAX_ENTRIES);
    this.writeLocal(kept);
    await this.writeStoreFile(kept);
  }

  private writeLocal(kept: VerdictLogEntry[]): void {
    try {
      this.deps.storage()?.setItem(VERDICT_LOG_STORAGE_KEY, JSON.stringify(kept));
    } catch {
      // A full or refused storage keeps the log in memory and in the store file.
    }
  }

  private async writeStoreFile(entries: VerdictLogEntry[]): Promise<void> {
    if (!this.deps.isShell()) return;
    try {
      const store = await this.openStore();
      await store.set(VERDICT_STORE_KEY, entries);
      await store.save();
    } catch {
      // The next save tries again.
    }
  }

  private async openStore(): Promise<StoreHandle> {
    this.store ??= await this.deps.openStore(VERDICT_STORE_FILE, { autoSave: false });
    return this.store;
  }
}
