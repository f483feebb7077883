// Recent Live Mode sessions in local storage, so an interrupted session can be resumed: at most
// ten snapshots, each with its last 400 messages, written once 500 ms after the last change.
// Whatever the key holds is read as hostile: entries that fail the shape check are dropped.

import type { TimerApi } from "../../common/clock";
import { DebouncedWriter } from "../../common/debouncedWriter";
import type { LiveAnnotation, LiveMessage, LiveNavigationEntry, LiveSessionSnapshot } from "./liveTypes";

export const LIVE_SESSIONS_STORAGE_KEY = "corvanthe_halyx_live_sessions_v1";
export const LIVE_SNAPSHOT_LIMIT = 10;
export const LIVE_SNAPSHOT_MESSAGE_LIMIT = 400;
export const LIVE_STORE_WRITE_DELAY_MS = 500;
export const LIVE_RESUMABLE_MS = 86_400_000;

export interface LiveSessionStoreDeps {
  storage: () => Storage | undefined;
  timers: TimerApi;
}

export function isValidSnapshot(value: unknown): value is LiveSessionSnapshot {
  if (!value || typeof value !== "object" || Array.isArray(value)) return false;
  const v = value as Record<string, unknown>;
  return (
    typeof v.id === "string" &&
    typeof v.status === "string" &&
    typeof v.startedAt === "number" &&
    Array.isArray(v.messages) &&
    Array.isArray(v.annotations) &&
    Array.isArray(v.navigationContext)
  );
}

const ROLES = new Set(["system", "user", "assistant", "action", "error", "verification"]);
const isRecord = (value: unknown): value is Record<string, unknown> =>
  !!value && typeof value === "object" && !Array.isArray(value);
const isFiniteNumber = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

function isMessage(value: unknown): value is LiveMessage {
  return (
    isRecord(value) &&
    typeof value.id === "string" &&
    typeof value.content === "string" &&
    typeof value.role === "string" &&
    ROLES.has(value.role)
  );
}

function isAnnotation(value: unknown): value is LiveAnnotation {
  return (
    isRecord(value) &&
    typeof value.windowId === "string" &&
    (value.kind === "point" || value.kind === "rect") &&
    isFiniteNumber(value.relX) &&
    isFiniteNumber(value.relY) &&
    typeof value.comment === "string"
  );
}

function isNavigationEntry(value: unknown): value is LiveNavigationEntry {
  return isRecord(value) && typeof value.summary === "string" && typeof value.confidence === "string";
}

/** Members a valid snapshot may lack or hold in the wrong shape get sound values. */
function soundSnapshot(v: LiveSessionSnapshot): LiveSessionSnapshot {
  const strings = (list: unknown) =>
    Array.isArray(list) ? list.filter((x): x is string => typeof x === "string") : [];
  return {
    ...v,
    updatedAt: typeof v.updatedAt === "number" && Number.isFinite(v.updatedAt) ? v.updatedAt : v.startedAt,
    primaryWindowId: typeof v.primaryWindowId === "string" ? v.primaryWindowId : null,
    targetWindowIds: strings(v.targetWindowIds),
    windowFingerprints: Array.isArray(v.windowFingerprints)
      ? v.windowFingerprints.filter((f) => !!f && typeof f === "object" && typeof f.windowId === "string")
      : [],
    messages: v.messages.filter(isMessage),
    annotations: v.annotations.filter(isAnnotation),
    navigationContext: v.navigationContext.filter(isNavigationEntry),
    finalizedRecordingId: typeof v.finalizedRecordingId === "string" ? v.finalizedRecordingId : null,
    commandHistory: strings(v.commandHistory),
  };
}

const byUpdatedNewestFirst = (a: LiveSessionSnapshot, b: LiveSessionSnapshot) => b.updatedAt - a.updatedAt;

export class LiveSessionStore {
  private snapshots: LiveSessionSnapshot[];
  private readonly writer: DebouncedWriter;
  private dirty = false;

  constructor(private readonly deps: LiveSessionStoreDeps) {
    this.snapshots = this.read();
    this.writer = new DebouncedWriter(deps.timers, LIVE_STORE_WRITE_DELAY_MS, () => this.write());
  }

  /** Adds or replaces the snapshot of its session; the oldest beyond ten are dropped. */
  record(snapshot: LiveSessionSnapshot): void {
    if (!isValidSnapshot(snapshot)) return;
    const sound = soundSnapshot(snapshot);
    const kept = structuredClone({ ...sound, messages: sound.messages.slice(-LIVE_SNAPSHOT_MESSAGE_LIMIT) });
    const others = this.snapshots.filter((entry) => entry.id !== kept.id);
    this.snapshots = [kept, ...others].sort(byUpdatedNewestFirst).slice(0, LIVE_SNAPSHOT_LIMIT);
    this.changed();
  }

  /** Newest `updatedAt` first. */
  list(): LiveSessionSnapshot[] {
    return structuredClone(this.snapshots);
  }

  get(id: string): LiveSessionSnapshot | null {
    const found = this.snapshots.find((entry) => entry.id === id);
    return found ? structuredClone(found) : null;
  }

  latest(): LiveSessionSnapshot | null {
    return this.snapshots[0] ? structuredClone(this.snapshots[0]) : null;
  }

  /** The newest snapshot when it is not stopped and younger than a day. */
  resumableDraft(now: number): LiveSessionSnapshot | null {
    const newest = this.snapshots[0];
    if (!newest || newest.status === "stopped" || now - newest.updatedAt >= LIVE_RESUMABLE_MS) return null;
    return structuredClone(newest);
  }

  /** A resumed or discarded draft is never offered again. */
  markConsumed(id: string): void {
    const found = this.snapshots.find((entry) => entry.id === id);
    if (!found || found.status === "stopped") return;
    found.status = "stopped";
    this.changed();
  }

  /** Writes a pending change now. */
  flush(): void {
    if (!this.dirty) return;
    this.writer.cancel();
    this.write();
  }

  clear(): void {
    this.writer.cancel();
    this.dirty = false;
    this.snapshots = [];
    try {
      this.deps.storage()?.removeItem(LIVE_SESSIONS_STORAGE_KEY);
    } catch {
      // A refused storage keeps nothing to clear.
    }
  }

  private changed(): void {
    this.dirty = true;
    this.writer.schedule();
  }

  private write(): void {
    this.dirty = false;
    try {
      this.deps.storage()?.setItem(LIVE_SESSIONS_STORAGE_KEY, JSON.stringify(this.snapshots));
    } catch {
      // A full or refused storage costs the resume offer, never the session.
    }
  }

  private read(): LiveSessionSnapshot[] {
    try {
      const text = this.deps.storage()?.getItem(LIVE_SESSIONS_STORAGE_KEY);
      const value: unknown = text ? JSON.parse(text) : [];
      if (!Array.isArray(value)) return [];
      return value.filter(isValidSnapshot).map(soundSnapshot).sort(byUpdatedNewestFirst).slice(0, LIVE_SNAPSHOT_LIMIT);
    } catch {
      return [];
    }
  }
}
