// Routines: named lists of queue-item templates, enqueued again as a whole by hand or by a schedule.
// Every change is written at once and announced.

import { ListenerSet } from "../../common/listenerSet";
import { isPlainObject } from "../../plan/planTypes";
import type { MissionQueueService, QueueStartOptions } from "./missionQueueService";
import {
  type QueueItem,
  type QueueItemKind,
  type QueuePayload,
  type RunCondition,
  copyPayload,
  readPayload,
  readRunCondition,
} from "./queueItems";
import { type IdSource, timedId } from "./recordIds";
import type { StorageSource } from "../../common/storedJson";
import { StoredUserList } from "../../common/storedUserList";

export interface RoutineItem extends QueuePayload {
  kind: QueueItemKind | string;
  label: string;
  runIf?: RunCondition;
}

export interface Routine {
  id: string;
  name: string;
  createdAt: number;
  updatedAt: number;
  items: RoutineItem[];
}

export const ROUTINES_STORAGE_KEY = "corvanthe_halyx_routines_v1";
export const ROUTINE_MAX_COUNT = 20;
export const ROUTINE_MAX_ITEMS = 20;

const ROUTINE_PREFIX = "routine_";

export type RoutineQueue = Pick<MissionQueueService, "enqueuePlan" | "enqueueMacro" | "enqueueSkill" | "start">;

export interface RoutineDeps extends IdSource {
  storage: StorageSource;
  queue: RoutineQueue;
}

export function defaultRoutineName(itemCount: number): string {
  return `Routine (${itemCount} items)`;
}

/** The templates of the queue's items: cancelled ones dropped, payloads copied, at most 20. */
export function queueItemsToRoutineItems(items: readonly QueueItem[]): RoutineItem[] {
  return items
    .filter((item) => item.status !== "cancelled")
    .slice(0, ROUTINE_MAX_ITEMS)
    .map((item) => {
      const template: RoutineItem = { kind: item.kind, label: item.label, ...copyPayload(item) };
      if (item.runIf) template.runIf = item.runIf;
      return template;
    });
}

function readRoutineItem(value: unknown): RoutineItem | undefined {
  if (!isPlainObject(value) || typeof value.kind !== "string" || typeof value.label !== "string") return undefined;
  const item: RoutineItem = { kind: value.kind, label: value.label, ...readPayload(value) };
  const runIf = readRunCondition(value.runIf);
  if (runIf) item.runIf = runIf;
  return item;
}

function readRoutine(value: unknown): Routine | undefined {
  if (!isPlainObject(value)) return undefined;
  const { id, name, createdAt, updatedAt, items } = value;
  if (typeof id !== "string" || typeof name !== "string" || typeof createdAt !== "number") return undefined;
  if (!Array.isArray(items)) return undefined;
  const read = items.map(readRoutineItem);
  if (read.some((item) => !item)) return undefined;
  return {
    id,
    name,
    createdAt,
    updatedAt: typeof updatedAt === "number" ? updatedAt : createdAt,
    items: (read as RoutineItem[]).slice(0, ROUTINE_MAX_ITEMS),
  };
}

export class RoutineService {
  private routines: Routine[];
  private readonly listeners = new ListenerSet();
  private readonly stored: StoredUserList<Routine>;

  constructor(private readonly deps: RoutineDeps) {
    this.stored = new StoredUserList(deps.storage, ROUTINES_STORAGE_KEY, readRoutine);
    this.routines = this.stored.read().slice(0, ROUTINE_MAX_COUNT);
  }

  subscribe = (listener: () => void): (() => void) => this.listeners.subscribe(listener);

  queueItemsToRoutineItems = queueItemsToRoutineItems;

  /** Newest change first, as copies. */
  list = (): Routine[] =>
    this.routines.map((routine) => structuredClone(routine)).sort((a, b) => b.updatedAt - a.updatedAt);

  get(id: string): Routine | undefined {
    const routine = this.routines.find((candidate) => candidate.id === id);
    return routine && structuredClone(routine);
  }

  save(name: string, items: readonly RoutineItem[]): Routine | undefined {
    if (items.length === 0) return undefined;
    const kept = items.slice(0, ROUTINE_MAX_ITEMS).map((item) => {
      const copy: RoutineItem = { kind: item.kind, label: item.label, ...copyPayload(item) };
      if (item.runIf) copy.runIf = item.runIf;
      return copy;
    });
    const now = this.deps.now();
    const routine: Routine = {
      id: timedId(ROUTINE_PREFIX, this.deps),
      name: name.trim() || defaultRoutineName(kept.length),
      createdAt: now,
      updatedAt: now,
      items: kept,
    };
    this.commit([routine, ...this.routines]);
    return structuredClone(routine);
  }

  rename(id: string, name: string): void {
    const routine = this.routines.find((candidate) => candidate.id === id);
    const trimmed = name.trim();
    if (!routine || !trimmed || trimmed === routine.name) return;
    routine.name = trimmed;
    routine.updatedAt = this.deps.now();
    this.commit(this.routines);
  }

  /**
   * Merges routines from a backup by id, the backup's copy winning; only valid ones count, their
   * plans lose engine-only params, and the 20 newest stay. Answers how many were taken.
   */
  mergeImported(values: readonly unknown[]): number {
    const taken = values.map(readRoutine).filter((routine): routine is Routine => routine !== undefined);
    if (taken.length === 0) return 0;
    const byId = new Map(this.routines.map((routine) => [routine.id, routine]));
    for (const routine of taken) byId.set(routine.id, routine);
    this.commit([...byId.values()].sort((a, b) => b.updatedAt - a.updatedAt));
    return taken.length;
  }

  remove(id: string): void {
    const kept = this.routines.filter((routine) => routine.id !== id);
    if (kept.length !== this.routines.length) this.commit(kept);
  }

  /** Enqueues every item whose kind has its source; answers how many were enqueued. */
  enqueue(id: string): number {
    const routine = this.routines.find((candidate) => candidate.id === id);
    if (!routine) return 0;
    const { queue } = this.deps;
    let count = 0;
    for (const item of routine.items) {
      const options = { runIf: item.runIf };
      if (item.kind === "plan" && item.plan) queue.enqueuePlan(item.plan, item.label, options);
      else if (item.kind === "macro" && item.recordingId)
        queue.enqueueMacro(item.recordingId, item.label, item.macroOptions, options);
      else if (item.kind === "skill" && item.skillId)
        queue.enqueueSkill(item.skillId, item.label, item.parameterValues, options);
      else continue;
      count += 1;
    }
    return count;
  }

  run(id: string, options: QueueStartOptions = {}): number {
    const count = this.enqueue(id);
    if (count > 0) this.deps.queue.start(options);
    return count;
  }

  private commit(routines: Routine[]): void {
    this.routines = routines.slice(0, ROUTINE_MAX_COUNT);
    this.stored.write(this.routines);
    this.listeners.notify();
  }
}
