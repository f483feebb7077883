// Short memories of procedures done before: per application and kind of task, how often a run
// succeeded or failed, the steps of the last run, and a confidence that rises with successes, falls
// with failures and fades with time. Kept in local storage; the planner reads the relevant ones.

import type { Clock } from "../common/clock";
import { unknownMembers } from "../common/readByType";
import { isPlainObject } from "../plan/planTypes";
import { type Params, maskSecretText } from "./actionParams";
import { ListenerSet } from "../common/listenerSet";

export const PROCEDURAL_MEMORY_KEY = "corvanthe_halyx_procedural_memory_v1";
export const LEGACY_PROCEDURAL_MEMORY_KEY = "oruk_procedural_memory_v1";
/** Memories written to storage; the rest stay in memory until the page reloads. */
export const STORED_MEMORY_LIMIT = 50;
export const CONFIDENCE_HALF_LIFE_MS = 720 * 3_600_000;
const SUCCESS_STEP = 0.05;
const FAILURE_STEP = 0.1;
const FIRST_SUCCESS_CONFIDENCE = 0.55;
const FIRST_FAILURE_CONFIDENCE = 0.35;
const RELEVANT_LIMIT = 5;

export interface ProceduralStep {
  order: number;
  description: string;
  actionType: string;
  actionParams: Params;
}

export interface ProceduralMemory {
  id: string;
  applicationId: string;
  taskType: string;
  learnedAt: number;
  lastUsed?: number;
  source: string;
  steps: ProceduralStep[];
  successCount: number;
  failureCount: number;
  confidence: number;
  scope?: "environment";
  environmentId?: string;
  driverIds?: string[];
}

export interface RunOutcome {
  applicationId: string;
  taskType: string;
  succeeded: boolean;
  steps?: ProceduralStep[];
  scope?: "environment" | "host";
  environmentId?: string;
  driverIds?: string[];
  nowMs?: number;
}

export interface ProceduralMemoryDeps {
  storage: () => Storage | undefined;
  clock: Clock;
}

const finiteOr = (value: unknown, fallback: number): number => {
  const number = typeof value === "number" ? value : typeof value === "string" ? Number(value) : Number.NaN;
  return Number.isFinite(number) ? number : fallback;
};
const countOf = (value: unknown): number => Math.max(0, Math.trunc(finiteOr(value, 0)));
const clamp01 = (value: number): number => Math.min(1, Math.max(0, value));
/** Sums of 0.05 steps kept free of floating-point tails (0.6, not 0.6000000000000001). */
const tidy = (value: number): number => Math.round(value * 1e6) / 1e6;
const textOr = (value: unknown, fallback: string): string => (typeof value === "string" ? value : fallback);
const uniqueTexts = (values: unknown): string[] =>
  Array.isArray(values) ? [...new Set(values.filter((v): v is string => typeof v === "string" && v !== ""))] : [];
const recency = (memory: ProceduralMemory): number => memory.lastUsed ?? memory.learnedAt;

/** One stored step in its safe shape: known fields only, a secret's typed text blanked. */
function coerceStep(value: unknown, index: number): ProceduralStep | null {
  if (!isPlainObject(value)) return null;
  const actionType = textOr(value.actionType, "");
  // A param nested past what the page can copy is left out: every later copy would fail on it.
  const params = isPlainObject(value.actionParams) ? structuredClone(unknownMembers(value.actionParams, [])) : {};
  return {
    order: finiteOr(value.order, index + 1),
    description: textOr(value.description, ""),
    actionType,
    actionParams: maskSecretText(actionType.trim().toLowerCase(), params),
  };
}

/** A memory from storage, an import or a caller; null without a string id. Numbers are never NaN. */
export function coerceMemory(value: unknown, now: number): ProceduralMemory | null {
  if (!isPlainObject(value) || typeof value.id !== "string" || value.id === "") return null;
  const learnedAt = finiteOr(value.learnedAt, now);
  const memory: ProceduralMemory = {
    id: value.id,
    applicationId: textOr(value.applicationId, ""),
    taskType: textOr(value.taskType, ""),
    learnedAt,
    source: textOr(value.source, "observation"),
    steps: (Array.isArray(value.steps) ? value.steps : [])
      .map(coerceStep)
      .filter((step): step is ProceduralStep => step !== null),
    successCount: countOf(value.successCount),
    failureCount: countOf(value.failureCount),
    confidence: clamp01(finiteOr(value.confidence, 0)),
  };
  const lastUsed = finiteOr(value.lastUsed, Number.NaN);
  if (Number.isFinite(lastUsed)) memory.lastUsed = lastUsed;
  if (value.scope === "environment" && typeof value.environmentId === "string") {
    memory.scope = "environment";
    memory.environmentId = value.environmentId;
  }
  const driverIds = uniqueTexts(value.driverIds);
  if (driverIds.length) memory.driverIds = driverIds;
  return memory;
}

export function runMemoryId(applicationId: string, taskType: string, environmentId?: string): string {
  const base = `run_${applicationId}::${taskType}`;
  return (environmentId === undefined ? base : `${base}::environment:${environmentId}`).toLowerCase();
}

export class ProceduralMemoryService {
  private readonly memories = new Map<string, ProceduralMemory>();
  private readonly listeners = new ListenerSet();

  constructor(private readonly deps: ProceduralMemoryDeps) {
    this.load();
  }

  listAll(): ProceduralMemory[] {
    return [...this.memories.values()].sort((a, b) => recency(b) - recency(a)).map((m) => structuredClone(m));
  }

  /** The confidence faded by half every 30 days since the memory was last used. */
  getEffectiveConfidence(memory: ProceduralMemory, now = this.deps.clock.now()): number {
    const age = Math.max(0, now - recency(memory));
    return Math.max(0, memory.confidence * 0.5 ** (age / CONFIDENCE_HALF_LIFE_MS));
  }

  /** Up to five memories whose application or task names a word of the goal longer than 3 characters. */
  findRelevantForGoal(goal: string, now = this.deps.clock.now()): ProceduralMemory[] {
    const words = String(goal ?? "")
      .toLowerCase()
      .split(/\W+/)
      .filter((word) => word.length > 3);
    if (!words.length) return [];
    return this.listAll()
      .filter((memory) => {
        const text = `${memory.applicationId} ${memory.taskType}`.toLowerCase();
        return words.some((word) => text.includes(word));
      })
      .map((memory) => ({ memory, effective: this.getEffectiveConfidence(memory, now) }))
      .sort((a, b) => b.effective - a.effective)
      .slice(0, RELEVANT_LIMIT)
      .map(({ memory }) => memory);
  }

  recordRunOutcome(outcome: RunOutcome): ProceduralMemory {
    const now = finiteOr(outcome.nowMs, this.deps.clock.now());
    const inWorkspace = outcome.scope === "environment" && typeof outcome.environmentId === "string";
    const id = runMemoryId(outcome.applicationId, outcome.taskType, inWorkspace ? outcome.environmentId : undefined);
    const steps = outcome.steps ?? [];
    const drivers = uniqueTexts(outcome.driverIds);
    const existing = this.memories.get(id);
    let memory: ProceduralMemory;
    if (existing) {
      memory = structuredClone(existing);
      const merged = uniqueTexts([...(memory.driverIds ?? []), ...drivers]);
      if (merged.length) memory.driverIds = merged;
      this.step(memory, outcome.succeeded, now);
      if (steps.length) memory.steps = steps;
    } else {
      memory = {
        id,
        applicationId: outcome.applicationId,
        taskType: outcome.taskType,
        learnedAt: now,
        source: "observation",
        steps,
        successCount: outcome.succeeded ? 1 : 0,
        failureCount: outcome.succeeded ? 0 : 1,
        lastUsed: now,
        confidence: outcome.succeeded ? FIRST_SUCCESS_CONFIDENCE : FIRST_FAILURE_CONFIDENCE,
      };
      if (inWorkspace) {
        memory.scope = "environment";
        memory.environmentId = outcome.environmentId;
      }
      if (drivers.length) memory.driverIds = drivers;
    }
    return this.saveMemory(memory);
  }

  /** Replaces the memory of the same id, in its safe shape, and answers what was stored. */
  saveMemory(memory: ProceduralMemory): ProceduralMemory {
    const safe = coerceMemory(memory, this.deps.clock.now());
    if (!safe) throw new Error("A procedural memory needs a non-empty id.");
    this.memories.set(safe.id, safe);
    this.persist();
    return structuredClone(safe);
  }

  getMemory(id: string): ProceduralMemory | undefined {
    const memory = this.memories.get(id);
    return memory ? structuredClone(memory) : undefined;
  }

  findMemoryForApp(applicationId: string, taskType: string): ProceduralMemory | undefined {
    return this.listAll().find((m) => m.applicationId === applicationId && m.taskType === taskType);
  }

  recordSuccess(id: string): void {
    this.recordStep(id, true);
  }

  recordFailure(id: string): void {
    this.recordStep(id, false);
  }

  delete(id: string): void {
    if (this.memories.delete(id)) this.persist();
  }

  clearAll(): void {
    this.memories.clear();
    const storage = this.deps.storage();
    for (const key of [PROCEDURAL_MEMORY_KEY, LEGACY_PROCEDURAL_MEMORY_KEY]) {
      try {
        storage?.removeItem(key);
      } catch {
        // A storage that refuses keeps its copy; the memories are gone from this page.
      }
    }
    this.notify();
  }

  exportJson(): string {
    return JSON.stringify(this.listAll(), null, 2);
  }

  /** Every element with a string id replaces the memory of that id; text that does not parse imports nothing. */
  importJson(text: string): { imported: number } {
    let parsed: unknown;
    try {
      parsed = JSON.parse(text);
    } catch {
      return { imported: 0 };
    }
    if (!Array.isArray(parsed)) return { imported: 0 };
    const now = this.deps.clock.now();
    let imported = 0;
    for (const element of parsed) {
      const memory = coerceMemory(element, now);
      if (!memory) continue;
      this.memories.set(memory.id, memory);
      imported += 1;
    }
    if (imported) this.persist();
    return { imported };
  }

  subscribe = (listener: () => void): (() => void) => this.listeners.subscribe(listener);

  // ---- internals

  private recordStep(id: string, succeeded: boolean): void {
    const memory = this.memories.get(id);
    if (!memory) return;
    this.step(memory, succeeded, this.deps.clock.now());
    this.persist();
  }

  private step(memory: ProceduralMemory, succeeded: boolean, now: number): void {
    if (succeeded) {
      memory.successCount += 1;
      memory.confidence = tidy(Math.min(1, memory.confidence + SUCCESS_STEP));
    } else {
      memory.failureCount += 1;
      memory.confidence = tidy(Math.max(0, memory.confidence - FAILURE_STEP));
    }
    memory.lastUsed = now;
  }

  private load(): void {
    let parsed: unknown;
    try {
      const storage = this.deps.storage();
      const text = storage?.getItem(PROCEDURAL_MEMORY_KEY) ?? storage?.getItem(LEGACY_PROCEDURAL_MEMORY_KEY);
      parsed = text ? JSON.parse(text) : [];
    } catch {
      parsed = [];
    }
    const now = this.deps.clock.now();
    for (const element of Array.isArray(parsed) ? parsed : []) {
      const memory = coerceMemory(element, now);
      if (memory) this.memories.set(memory.id, memory);
    }
  }

  private persist(): void {
    try {
      this.deps.storage()?.setItem(PROCEDURAL_MEMORY_KEY, JSON.stringify(this.listAll().slice(0, STORED_MEMORY_LIMIT)));
    } catch {
      // A full or refused storage keeps the memories in this page only.
    }
    this.notify();
  }

  private notify(): void {
    this.listeners.notify();
  }
}
