// Rotating automatic snapshots of the workspace backup in the store file "workspace-backups.json":
// one at start-up and one per interval, never during a run, restorable from the Data tab.

import type { TimerApi } from "../common/clock";
import { errorText } from "../common/errorText";
import { boundedDelay } from "../common/timerDelay";
import type { RestoreAnswer, WorkspaceBackup } from "./workspaceBackup";

export const SNAPSHOT_STORE_FILE = "workspace-backups.json";
export const SNAPSHOT_INDEX_KEY = "index";
export const SNAPSHOT_PREFIX = "snapshot_";
export const SHELL_ONLY = "Automatic backups are only available in the desktop app.";
export const SNAPSHOT_NOT_FOUND = "Snapshot not found.";
const MINUTE_MS = 60_000;
const SNAPSHOT_NUMBER_MAX = 1e15;

export type SnapshotReason = "manual" | "startup" | "interval";

export interface SnapshotInfo {
  key: string;
  exportedAt: number;
  approxBytes: number;
}

export interface SnapshotStore {
  get<T = unknown>(key: string): Promise<T | undefined>;
  set(key: string, value: unknown): Promise<void>;
  delete(key: string): Promise<boolean>;
  keys(): Promise<string[]>;
  save(): Promise<void>;
}

export interface AutoBackupSettings {
  auto: boolean;
  intervalMinutes: number;
  keep: number;
}

export interface AutoBackupDeps {
  isShell(): boolean;
  engineStatus(): string;
  /** The settings' backup section, once the settings are loaded. */
  settings(): Promise<AutoBackupSettings>;
  openStore(path: string): Promise<SnapshotStore>;
  /** A backup with settings and the world model. */
  build(): Promise<WorkspaceBackup>;
  /** Restores without asking about model hosts: the snapshot was taken here. */
  restore(text: string): Promise<RestoreAnswer>;
  timers: TimerApi;
  warn(message: string, error?: unknown): void;
}

const snapshotNumber = (key: string): number | null => {
  if (!key.startsWith(SNAPSHOT_PREFIX)) return null;
  const rest = key.slice(SNAPSHOT_PREFIX.length);
  // A time past the year 30000 is no snapshot of ours: the next snapshot could not be newer.
  return /^\d+$/.test(rest) && Number(rest) <= SNAPSHOT_NUMBER_MAX ? Number(rest) : null;
};

/** The interval in milliseconds: at least 5 minutes, at most what a timer holds; no number gives 30. */
const intervalMs = (minutes: unknown): number =>
  boundedDelay(Number(minutes), { unitMs: MINUTE_MS, fallback: 30 * MINUTE_MS, min: 5 * MINUTE_MS });

/** `keep` truncated and held to 1..10; `intervalMinutes` at least 5 and within a timer's range. */
export function effectiveBackupSettings(settings: AutoBackupSettings): AutoBackupSettings {
  const keep = Math.trunc(Number(settings.keep));
  return {
    auto: settings.auto !== false,
    intervalMinutes: intervalMs(settings.intervalMinutes) / MINUTE_MS,
    keep: Number.isFinite(keep) ? Math.min(10, Math.max(1, keep)) : 5,
  };
}

const newestFirst = (a: string, b: string) => snapshotNumber(b)! - snapshotNumber(a)! || (a < b ? 1 : a > b ? -1 : 0);

/** The snapshot keys to keep, newest first (equal numbers by key, descending), and everything else to drop. */
export function rotateSnapshotIndex(index: readonly unknown[], keep: number): { kept: string[]; dropped: string[] } {
  const snapshots = index.filter((key): key is string => typeof key === "string" && snapshotNumber(key) !== null);
  const unique = [...new Set(snapshots)].sort(newestFirst);
  const kept = unique.slice(0, keep);
  const dropped = unique.slice(keep);
  return { kept, dropped };
}

/**
 * The index after a snapshot: the listed keys and the new one rotated as always, then snapshots
 * that sit in the file unlisted (left by an interrupted or overlapping write) taking any room
 * left, newest first; what finds no room is dropped. A listed snapshot never gives way to one.
 */
export function snapshotIndexWith(
  index: readonly unknown[],
  added: string,
  storedKeys: readonly string[],
  keep: number,
): { kept: string[]; dropped: string[] } {
  const rotated = rotateSnapshotIndex([...index, added], keep);
  const known = new Set([...rotated.kept, ...rotated.dropped]);
  const unlisted = rotateSnapshotIndex(
    storedKeys.filter((key) => !known.has(key)),
    keep - rotated.kept.length,
  );
  return {
    kept: [...rotated.kept, ...unlisted.kept].sort(newestFirst),
    dropped: [...rotated.dropped, ...unlisted.dropped],
  };
}

/**
 * The snapshot's key: its time, or past every snapshot already there when one is as new (two in
 * one millisecond, a clock set back), so the newest snapshot always rotates as the newest.
 */
function newestSnapshotKey(exportedAt: number, existing: readonly unknown[]): string {
  const at = Number.isFinite(exportedAt) ? Math.min(SNAPSHOT_NUMBER_MAX, Math.max(0, Math.trunc(exportedAt))) : 0;
  let newest = -1;
  for (const key of existing) {
    const number = typeof key === "string" ? snapshotNumber(key) : null;
    if (number !== null && number > newest) newest = number;
  }
  return `${SNAPSHOT_PREFIX}${newest >= at ? Math.min(newest + 1, SNAPSHOT_NUMBER_MAX) : at}`;
}

export class WorkspaceAutoBackup {
  private store: Promise<SnapshotStore> | null = null;
  private timer: unknown = null;
  private queue: Promise<unknown> = Promise.resolve();
  /** Counts starts and stops, so a start still reading the settings arms nothing once stopped. */
  private generation = 0;

  constructor(private readonly deps: AutoBackupDeps) {}

  private openStore(): Promise<SnapshotStore> {
    this.store ??= this.deps.openStore(SNAPSHOT_STORE_FILE).catch((error) => {
      this.store = null;
      throw error;
    });
    return this.store;
  }

  private async readIndex(store: SnapshotStore): Promise<unknown[]> {
    const index = await store.get(SNAPSHOT_INDEX_KEY);
    return Array.isArray(index) ? index : [];
  }

  /**
   * One snapshot at a time: the next waits for the one before to have written the index, so two
   * taken at once (Back up now during the interval's) are both listed and rotated.
   */
  snapshotNow(reason: SnapshotReason): Promise<SnapshotInfo | null> {
    const taken = this.queue.then(() => this.takeSnapshot(reason));
    this.queue = taken.catch(() => null);
    return taken;
  }

  private async takeSnapshot(_reason: SnapshotReason): Promise<SnapshotInfo | null> {
    if (!this.deps.isShell()) return null;
    if (this.deps.engineStatus() === "running") return null;
    try {
      const backup = await this.deps.build();
      const store = await this.openStore();
      const index = await this.readIndex(store);
      const storedKeys = (await store.keys()).filter((key) => snapshotNumber(key) !== null);
      const key = newestSnapshotKey(backup.exportedAt, [...storedKeys, ...index]);
      await store.set(key, backup);
      const { keep } = effectiveBackupSettings(await this.deps.settings());
      const { kept, dropped } = snapshotIndexWith(index, key, storedKeys, keep);
      for (const old of dropped) await store.delete(old).catch(() => false);
      await store.set(SNAPSHOT_INDEX_KEY, kept);
      await store.save();
      return { key, exportedAt: backup.exportedAt, approxBytes: JSON.stringify(backup).length };
    } catch (error) {
      this.deps.warn("[workspaceAutoBackup] snapshot failed", error);
      return null;
    }
  }

  async listSnapshots(): Promise<SnapshotInfo[]> {
    if (!this.deps.isShell()) return [];
    try {
      const store = await this.openStore();
      const infos: SnapshotInfo[] = [];
      const seen = new Set<string>();
      for (const key of await this.readIndex(store)) {
        if (typeof key !== "string" || seen.has(key)) continue;
        const number = snapshotNumber(key);
        if (number === null) continue;
        seen.add(key);
        const value = await store.get<Record<string, unknown>>(key);
        if (typeof value !== "object" || value === null || Array.isArray(value)) continue;
        const exportedAt = typeof value.exportedAt === "number" ? value.exportedAt : number;
        infos.push({ key, exportedAt, approxBytes: JSON.stringify(value).length });
      }
      return infos.sort((a, b) => b.exportedAt - a.exportedAt);
    } catch (error) {
      this.deps.warn("[workspaceAutoBackup] listSnapshots failed", error);
      return [];
    }
  }

  async restoreSnapshot(key: string): Promise<RestoreAnswer> {
    if (!this.deps.isShell()) return { ok: false, results: [], error: SHELL_ONLY };
    try {
      const value = await (await this.openStore()).get(key);
      if (typeof value !== "object" || value === null || Array.isArray(value))
        return { ok: false, results: [], error: SNAPSHOT_NOT_FOUND };
      return await this.deps.restore(JSON.stringify(value));
    } catch (error) {
      return { ok: false, results: [], error: errorText(error) };
    }
  }

  /** Snapshots now and then on the interval; a later change of the settings counts at the next start. */
  async start(): Promise<void> {
    this.stop();
    const generation = this.generation;
    if (!this.deps.isShell()) return;
    try {
      const settings = effectiveBackupSettings(await this.deps.settings());
      if (!settings.auto || generation !== this.generation) return;
      void this.snapshotNow("startup");
      const every = intervalMs(settings.intervalMinutes);
      const tick = () => {
        this.timer = this.deps.timers.setTimeout(() => {
          void this.snapshotNow("interval");
          tick();
        }, every);
      };
      tick();
    } catch (error) {
      this.deps.warn("[workspaceAutoBackup] start failed", error);
    }
  }

  stop(): void {
    this.generation += 1;
    if (this.timer !== null) this.deps.timers.clearTimeout(this.timer);
    this.timer = null;
  }
}
