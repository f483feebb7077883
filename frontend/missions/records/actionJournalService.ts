// The action journal: one entry per finished run, the newest 50 kept in local storage.

import type { Clock, TimerApi } from "../../common/clock";
import { DebouncedWriter } from "../../common/debouncedWriter";
import { ListenerSet } from "../../common/listenerSet";
import { numberOr, oneOf, put, readEach, textList, textOr } from "../../common/readByType";
import { readCaptureStats } from "../../plan/captureStatsRead";
import type { WorkflowEngineApi } from "../engine/engineApi";
import { isFiniteNumber, isPlainObject, isText } from "../../plan/planTypes";
import type { RunTrace } from "../../plan/run";
import { type JournalEntry, type JournalEvent, foldTraceIntoJournalEntry } from "./journalFold";

export const ACTION_JOURNAL_MAX_ENTRIES = 50;
export const ACTION_JOURNAL_STORAGE_KEY = "corvanthe_halyx_action_journal_v1";
export const ACTION_JOURNAL_EXPORT_SCHEMA = "corvanthe-action-journal-export-v1";
export const ACTION_JOURNAL_SAVE_DELAY_MS = 400;

export type JournalEngine = Pick<WorkflowEngineApi, "subscribeRunComplete" | "getState">;
export type AttributionResolver = (planId: string) => string | null | undefined;

export interface ActionJournalDeps {
  storage(): Storage | undefined;
  timers: TimerApi;
  clock: Clock;
  /** The engine, loaded at init. */
  loadEngine(): Promise<JournalEngine>;
}

const OUTCOMES = ["completed", "failed"] as const;

function readEvent(value: unknown): JournalEvent | null {
  if (!isPlainObject(value)) return null;
  return {
    stepId: textOr(value.stepId, ""),
    phaseId: textOr(value.phaseId, ""),
    action: textOr(value.action, ""),
    summary: textOr(value.summary, ""),
    success: value.success === true,
    repaired: value.repaired === true,
    appeared: textList(value.appeared),
    disappeared: textList(value.disappeared),
    consequential: value.consequential === true,
  };
}

/** A stored entry read by type: members of the wrong type take their defaults; none without its ids and end. */
function readStoredEntry(value: unknown): JournalEntry | null {
  if (!isPlainObject(value) || typeof value.id !== "string" || typeof value.runId !== "string") return null;
  if (typeof value.planId !== "string" || !isFiniteNumber(value.finishedAt)) return null;
  const entry: JournalEntry = {
    id: value.id,
    runId: value.runId,
    planId: value.planId,
    startedAt: numberOr(value.startedAt, value.finishedAt),
    finishedAt: value.finishedAt,
    outcome: oneOf(OUTCOMES, value.outcome) ?? "failed",
    totalSteps: numberOr(value.totalSteps, 0),
    failedSteps: numberOr(value.failedSteps, 0),
    repairedSteps: numberOr(value.repairedSteps, 0),
    events: readEach(value.events, readEvent),
    windowsAppeared: textList(value.windowsAppeared),
    windowsDisappeared: textList(value.windowsDisappeared),
    navigations: textList(value.navigations),
    typedChars: numberOr(value.typedChars, 0),
    consequentialSteps: numberOr(value.consequentialSteps, 0),
    captureStats: readCaptureStats(value.captureStats),
  };
  put(entry, "goal", textOr(value.goal, undefined));
  if (value.source === "agent") entry.source = "agent";
  put(entry, "agentName", textOr(value.agentName, undefined));
  return entry;
}

export class ActionJournalService {
  private entries: JournalEntry[];
  private readonly listeners = new ListenerSet();
  private readonly writer: DebouncedWriter;
  private started = false;
  private unsubscribe: (() => void) | null = null;
  private resolveAttribution: AttributionResolver | null = null;

  constructor(private readonly deps: ActionJournalDeps) {
    this.entries = this.load();
    this.writer = new DebouncedWriter(deps.timers, ACTION_JOURNAL_SAVE_DELAY_MS, () => this.save());
  }

  /** Once only: loads the engine and folds every finished run from then on. */
  async init(): Promise<void> {
    if (this.started) return;
    this.started = true;
    try {
      const engine = await this.deps.loadEngine();
      this.unsubscribe = engine.subscribeRunComplete((trace) => this.onRunComplete(engine, trace));
    } catch {
      // Without an engine there is nothing to journal.
    }
  }

  dispose(): void {
    this.unsubscribe?.();
    this.unsubscribe = null;
  }

  setAttributionResolver(resolver: AttributionResolver | null): void {
    this.resolveAttribution = resolver;
  }

  record(entry: JournalEntry): void {
    this.entries.push(entry);
    if (this.entries.length > ACTION_JOURNAL_MAX_ENTRIES)
      this.entries = this.entries.slice(-ACTION_JOURNAL_MAX_ENTRIES);
    this.writer.schedule();
    this.listeners.notify();
  }

  /** Newest first. */
  list(): JournalEntry[] {
    return [...this.entries].reverse();
  }

  getByRunId(runId: string): JournalEntry | undefined {
    return this.entries.find((entry) => entry.runId === runId);
  }

  exportJson(): string {
    return JSON.stringify(
      { schema: ACTION_JOURNAL_EXPORT_SCHEMA, exportedAt: this.deps.clock.now(), entries: this.list() },
      null,
      2,
    );
  }

  clear(): void {
    this.writer.cancel();
    this.entries = [];
    try {
      this.deps.storage()?.removeItem(ACTION_JOURNAL_STORAGE_KEY);
    } catch {
      // Storage refused; the journal is empty in memory.
    }
    this.listeners.notify();
  }

  subscribe = (listener: () => void): (() => void) => this.listeners.subscribe(listener);

  private onRunComplete(engine: JournalEngine, trace: RunTrace): void {
    try {
      const current = engine.getState().plan;
      const plan = current && current.id === trace.planId ? current : null;
      const startedBy = plan?.metadata?.startedBy;
      // Agent plans carry the name as agentName; older records used name.
      const planAgent =
        isPlainObject(startedBy) && startedBy.kind === "agent"
          ? [startedBy.agentName, startedBy.name].find(isText)
          : undefined;
      // The run registry knows who started this very run; the plan's own note only where none is kept.
      const agentName = this.resolveAttribution ? this.resolveAttribution(trace.planId) : planAgent;
      this.record(
        foldTraceIntoJournalEntry(trace, {
          runId: trace.runId,
          ...(plan ? { goal: plan.goal } : {}),
          ...(isText(agentName) ? { agentName } : {}),
        }),
      );
    } catch {
      // A trace that cannot be folded is left out of the journal.
    }
  }

  private load(): JournalEntry[] {
    try {
      const text = this.deps.storage()?.getItem(ACTION_JOURNAL_STORAGE_KEY);
      const stored: unknown = text ? JSON.parse(text) : [];
      return readEach(stored, readStoredEntry).slice(-ACTION_JOURNAL_MAX_ENTRIES);
    } catch {
      return [];
    }
  }

  private save(): void {
    try {
      this.deps
        .storage()
        ?.setItem(ACTION_JOURNAL_STORAGE_KEY, JSON.stringify(this.entries.slice(-ACTION_JOURNAL_MAX_ENTRIES)));
    } catch {
      // A refused save keeps the journal in memory.
    }
  }
}
