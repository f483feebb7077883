// The mission history: the last compiled or edited plans, newest first, so that the user can load,
// run, clone, export, import and schedule them again. Every change is written at once and announced.

import { ListenerSet } from "../../common/listenerSet";
import { type MultiWindowMissionPlan, isPlainObject } from "../../plan/planTypes";
import { readStoredPlan } from "../queue/queueItems";
import { type IdSource, timedId } from "../queue/recordIds";
import type { StorageSource } from "../../common/storedJson";
import { StoredUserList } from "../../common/storedUserList";

export interface MissionHistoryEntry {
  id: string;
  savedAt: number;
  goal: string;
  plan: MultiWindowMissionPlan;
}

/** `skipped` counts the file's entries that were not valid. */
export type HistoryImportResult =
  { ok: true; count: number; total: number; skipped: number } | { ok: false; error: string };

export const MISSION_HISTORY_KEY = "corvanthe_halyx_mission_plan_history_v1";
export const MISSION_HISTORY_CAP = 80;
export const MISSION_HISTORY_EXPORT_SCHEMA = "corvanthe-mission-history-export-v1";
export const NO_GOAL = "(no goal)";
export const HISTORY_IMPORT_ERRORS = {
  json: "Invalid JSON.",
  shape: "Expected an array of entries or { entries: [...] }.",
  empty: "No valid mission history entries in file.",
} as const;

const ENTRY_PREFIX = "hist_";
const COPY_SUFFIX = /\s*\(copy(?: \d+)?\)$/;
const LAST_NUMBERED_COPY = 999;
const SLUG_MAX = 36;

export interface MissionHistoryDeps extends IdSource {
  storage: StorageSource;
  /** A random UUID for a cloned plan's id; without it the clone gets a history-style id. */
  randomUuid?: () => string;
}

/** "corvanthe-missions-{stamp}.json", the stamp an ISO 8601 UTC time with ":" and "." as "-". */
export function historyExportFileName(nowMs: number): string {
  return `corvanthe-missions-${new Date(nowMs).toISOString().replace(/[:.]/g, "-")}.json`;
}

/** "corvanthe-mission-{slug}-{entry id}.json" with the goal's slug. */
export function historyEntryFileName(entry: Pick<MissionHistoryEntry, "id" | "goal">): string {
  return `corvanthe-mission-${goalSlug(entry.goal)}-${entry.id}.json`;
}

function goalSlug(goal: string): string {
  const slug = goal
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "")
    .slice(0, SLUG_MAX);
  return slug || "mission";
}

function goalOf(plan: MultiWindowMissionPlan): string {
  return typeof plan.goal === "string" && plan.goal.trim() ? plan.goal.trim() : "";
}

/** A stored or imported entry with its plan read as the queue reads one; nothing when invalid. */
function readEntry(value: unknown): MissionHistoryEntry | undefined {
  if (!isPlainObject(value)) return undefined;
  const { id, goal, savedAt } = value;
  if (typeof id !== "string" || typeof goal !== "string" || typeof savedAt !== "number") return undefined;
  const plan = readStoredPlan(value.plan);
  return plan && { id, goal, savedAt, plan };
}

function nextCopyGoal(goal: string, taken: ReadonlySet<string>, nowMs: number): string {
  const base = goal.replace(COPY_SUFFIX, "");
  if (!taken.has(`${base} (copy)`)) return `${base} (copy)`;
  for (let i = 2; i <= LAST_NUMBERED_COPY; i++) if (!taken.has(`${base} (copy ${i})`)) return `${base} (copy ${i})`;
  return `${base} (copy ${nowMs})`;
}

export class MissionHistoryService {
  private entries: MissionHistoryEntry[];
  private readonly listeners = new ListenerSet();
  private readonly stored: StoredUserList<MissionHistoryEntry>;

  constructor(private readonly deps: MissionHistoryDeps) {
    this.stored = new StoredUserList(deps.storage, MISSION_HISTORY_KEY, readEntry);
    this.entries = this.stored.read().slice(0, MISSION_HISTORY_CAP);
  }

  subscribe = (listener: () => void): (() => void) => this.listeners.subscribe(listener);

  /** Newest first, as copies. */
  list = (): MissionHistoryEntry[] => this.entries.map((entry) => structuredClone(entry));

  getById(id: string): MissionHistoryEntry | undefined {
    const entry = this.entries.find((candidate) => candidate.id === id);
    return entry && structuredClone(entry);
  }

  recordPlan(plan: MultiWindowMissionPlan): MissionHistoryEntry {
    const entry: MissionHistoryEntry = {
      id: this.newEntryId(),
      savedAt: this.deps.now(),
      goal: goalOf(plan) || NO_GOAL,
      plan: structuredClone(plan),
    };
    this.commit([entry, ...this.entries]);
    return structuredClone(entry);
  }

  /** Replaces the entry made from the same recording, else records the plan anew. */
  upsertMacroPlan(plan: MultiWindowMissionPlan): MissionHistoryEntry {
    const recordingId = plan.metadata?.sourceRecordingId;
    if (typeof recordingId !== "string") return this.recordPlan(plan);
    return this.replaceWhere((entry) => entry.plan.metadata?.sourceRecordingId === recordingId, plan);
  }

  /** Replaces the entry holding the plan of that id (an edited plan saved), else records the plan. */
  replacePlan(planId: string, plan: MultiWindowMissionPlan): MissionHistoryEntry {
    return this.replaceWhere((entry) => entry.plan.id === planId, plan);
  }

  remove(id: string): void {
    const kept = this.entries.filter((entry) => entry.id !== id);
    if (kept.length !== this.entries.length) this.commit(kept);
  }

  clear(): void {
    this.stored.forgetUnread();
    this.commit([]);
  }

  clone(entryId: string, options: { goal?: string } = {}): MissionHistoryEntry | undefined {
    const source = this.entries.find((entry) => entry.id === entryId);
    if (!source) return undefined;
    const plan = structuredClone(source.plan);
    plan.id = this.newPlanId();
    if (plan.metadata) {
      delete plan.metadata.schedule;
      if (Object.keys(plan.metadata).length === 0) delete plan.metadata;
    }
    const now = this.deps.now();
    const given = options.goal?.trim();
    const goal = given || nextCopyGoal(source.goal, new Set(this.entries.map((entry) => entry.goal)), now);
    const entry: MissionHistoryEntry = { id: this.newEntryId(), savedAt: now, goal, plan };
    this.commit([entry, ...this.entries]);
    return structuredClone(entry);
  }

  /** The export file of the given entries (all when none are named). */
  exportJson(ids?: readonly string[]): string {
    const wanted = ids ? new Set(ids) : undefined;
    return this.exportText(this.entries.filter((entry) => !wanted || wanted.has(entry.id)));
  }

  exportEntryJson(id: string): string | undefined {
    const entry = this.entries.find((candidate) => candidate.id === id);
    return entry ? this.exportText([entry]) : undefined;
  }

  /** Valid entries replace stored ones of the same id; the list stays newest first and capped. */
  importEntries(text: string): HistoryImportResult {
    let parsed: unknown;
    try {
      parsed = JSON.parse(text);
    } catch {
      return { ok: false, error: HISTORY_IMPORT_ERRORS.json };
    }
    const list = Array.isArray(parsed) ? parsed : isPlainObject(parsed) ? parsed.entries : undefined;
    if (!Array.isArray(list)) return { ok: false, error: HISTORY_IMPORT_ERRORS.shape };
    const imported = list.map(readEntry).filter((entry): entry is MissionHistoryEntry => !!entry);
    if (imported.length === 0) return { ok: false, error: HISTORY_IMPORT_ERRORS.empty };
    const byId = new Map(this.entries.map((entry) => [entry.id, entry]));
    for (const entry of imported) byId.set(entry.id, entry);
    const merged = [...byId.values()].sort((a, b) => b.savedAt - a.savedAt);
    this.commit(merged);
    return { ok: true, count: imported.length, total: this.entries.length, skipped: list.length - imported.length };
  }

  private replaceWhere(
    matches: (entry: MissionHistoryEntry) => boolean,
    plan: MultiWindowMissionPlan,
  ): MissionHistoryEntry {
    const old = this.entries.find(matches);
    if (!old) return this.recordPlan(plan);
    const entry: MissionHistoryEntry = {
      id: old.id,
      savedAt: this.deps.now(),
      goal: goalOf(plan) || old.goal,
      plan: structuredClone(plan),
    };
    this.commit([entry, ...this.entries.filter((candidate) => candidate !== old)]);
    return structuredClone(entry);
  }

  private exportText(entries: MissionHistoryEntry[]): string {
    return JSON.stringify({ schema: MISSION_HISTORY_EXPORT_SCHEMA, exportedAt: this.deps.now(), entries }, null, 2);
  }

  private newEntryId(): string {
    return timedId(ENTRY_PREFIX, this.deps);
  }

  private newPlanId(): string {
    try {
      if (this.deps.randomUuid) return this.deps.randomUuid();
    } catch {
      // a webview without a secure context offers no UUIDs
    }
    return this.newEntryId();
  }

  private commit(entries: MissionHistoryEntry[]): void {
    this.entries = entries.slice(0, MISSION_HISTORY_CAP);
    this.stored.write(this.entries);
    this.listeners.notify();
  }
}
