// The last value each schedule's watch saw, read from storage on every access so two windows of
// the app never act on a stale copy; a broken record reads as empty.

import { isFiniteNumber, isPlainObject } from "../../plan/planTypes";
import { readStoredJson, writeStoredJson, type StorageSource } from "../../common/storedJson";

export const WATCH_STATE_STORAGE_KEY = "corvanthe_halyx_watch_state_v1";

export interface WatchChange {
  ts: number;
  prev: string | null;
  next: string;
}

interface WatchStateRecord {
  lastValue: string;
  lastSeenAt: number;
  lastChange?: WatchChange;
}

function readChange(value: unknown): WatchChange | undefined {
  if (!isPlainObject(value) || !isFiniteNumber(value.ts) || typeof value.next !== "string") return undefined;
  return { ts: value.ts, prev: typeof value.prev === "string" ? value.prev : null, next: value.next };
}

export class WatchStateStore {
  constructor(private readonly storage: StorageSource) {}

  getLastValue(scheduleId: string): string | null {
    return this.record(scheduleId)?.lastValue ?? null;
  }

  getLastSeenAt(scheduleId: string): number | undefined {
    return this.record(scheduleId)?.lastSeenAt;
  }

  getLastChange(scheduleId: string): WatchChange | undefined {
    return this.record(scheduleId)?.lastChange;
  }

  setLastValue(scheduleId: string, value: string, at: number): void {
    const all = this.read();
    all[scheduleId] = { ...all[scheduleId], lastValue: value, lastSeenAt: at };
    this.write(all);
  }

  /** Only a schedule that already has a record keeps a change. */
  recordChange(scheduleId: string, change: WatchChange): void {
    const all = this.read();
    const record = all[scheduleId];
    if (!record) return;
    all[scheduleId] = { ...record, lastChange: { ...change } };
    this.write(all);
  }

  clear(scheduleId: string): void {
    const all = this.read();
    if (!(scheduleId in all)) return;
    delete all[scheduleId];
    this.write(all);
  }

  private record(scheduleId: string): WatchStateRecord | undefined {
    return this.read()[scheduleId];
  }

  private read(): Record<string, WatchStateRecord> {
    const stored = readStoredJson(this.storage, WATCH_STATE_STORAGE_KEY);
    const all: Record<string, WatchStateRecord> = Object.create(null) as Record<string, WatchStateRecord>;
    if (typeof stored !== "object" || stored === null || Array.isArray(stored)) return all;
    for (const [id, value] of Object.entries(stored)) {
      if (!isPlainObject(value) || typeof value.lastValue !== "string" || !isFiniteNumber(value.lastSeenAt)) continue;
      const record: WatchStateRecord = { lastValue: value.lastValue, lastSeenAt: value.lastSeenAt };
      const change = readChange(value.lastChange);
      if (change) record.lastChange = change;
      all[id] = record;
    }
    return all;
  }

  private write(all: Record<string, WatchStateRecord>): void {
    writeStoredJson(this.storage, WATCH_STATE_STORAGE_KEY, { ...all });
  }
}
