// The mission queue: plans, macro replays and skill runs one after another on the one workflow
// engine, each item optionally conditioned on the previous outcome, with a stop on the first
// failure and a watchdog for runs that never report back. The pump runs on one timer and never
// twice at once; every change is written at once and announced.

import type { TimerApi } from "../../common/clock";
import { boundedDelay } from "../../common/timerDelay";
import { errorText } from "../../common/errorText";
import { ListenerSet } from "../../common/listenerSet";
import type { NotifyInput } from "../../log/notificationCenterService";
import type { MultiWindowMissionPlan } from "../../plan/planTypes";
import type { RunTrace } from "../../plan/run";
import { takeNextRunnable } from "./nextRunnable";
import { type MacroPlanPort, macroQueuePlan } from "./macroQueuePlan";
import {
  DEFAULT_ITEM_LABELS,
  type MacroQueueOptions,
  QUEUE_GAP_MS,
  QUEUE_MAX_ITEMS,
  QUEUE_MIN_POLL_MS,
  QUEUE_NOTES,
  QUEUE_POLL_MS,
  QUEUE_STORAGE_KEY,
  QUEUE_WATCHDOG_MS,
  type QueueItem,
  type QueueItemKind,
  type QueuePayload,
  type RunCondition,
  copyPayload,
  finishedNotification,
  readQueueItem,
  stoppedNotification,
} from "./queueItems";
import { type IdSource, timedId } from "./recordIds";
import type { StorageSource } from "../../common/storedJson";
import { StoredUserList } from "../../common/storedUserList";

/** How the queue reaches the rest of the system. */
export interface MissionQueueRuntime {
  /** The engine runs, is paused or waits for an approval (a run the queue did not start counts too). */
  engineBusy(): boolean;
  subscribeRunComplete(listener: (trace: Pick<RunTrace, "planId" | "outcome">) => void): () => void;
  /** Loads the plan and starts it; the promise may last as long as the run. */
  startPlan(plan: MultiWindowMissionPlan): Promise<unknown> | void;
  macros: MacroPlanPort;
  /**
   * Runs the saved skill; answers the started plan's id, or none when there is no such skill.
   * `beforeStart` hears the bound plan's id before the engine starts it.
   */
  startSkill(
    skillId: string,
    parameterValues: Record<string, string>,
    beforeStart?: (planId: string) => void,
  ): Promise<string | undefined>;
  /** Marks a run an agent queued as that agent's run, before it starts. */
  markAgentRun(planId: string, agentName: string): void;
  /** The skill's parameters whose values are secrets: the queue holds those in memory, never in storage. */
  secretParameterIds?(skillId: string): ReadonlySet<string>;
  notify(notification: NotifyInput): void;
}

export interface MissionQueueDeps extends IdSource {
  storage: StorageSource;
  timers: TimerApi;
  runtime: MissionQueueRuntime;
}

export interface QueueStartOptions {
  stopOnFailure?: boolean;
  pollMs?: number;
  interItemDelayMs?: number;
}

export type RunIfChoice = RunCondition | "always";

export interface EnqueueOptions {
  runIf?: RunIfChoice;
  /** The outside agent queuing the item. */
  agentName?: string;
}

const ITEM_PREFIX = "qitem_";

export class MissionQueueService {
  private items: QueueItem[];
  /** Secret parameter values of queued skill runs, by item id; gone with a reload, as they must be. */
  private readonly heldSecrets = new Map<string, Record<string, string>>();
  private readonly stored: StoredUserList<QueueItem>;
  private readonly listeners = new ListenerSet();
  private active = false;
  private dispatching = false;
  private currentId: string | undefined;
  private dispatchedAt = 0;
  private timer: unknown;
  private unsubscribeRuns: (() => void) | undefined;
  /** Completions that arrived while a skill run was being started, before its plan id was known. */
  private readonly earlyCompletions = new Map<string, RunTrace["outcome"]>();
  private options = { stopOnFailure: false, pollMs: QUEUE_POLL_MS, interItemDelayMs: QUEUE_GAP_MS };

  constructor(private readonly deps: MissionQueueDeps) {
    this.stored = new StoredUserList(deps.storage, QUEUE_STORAGE_KEY, readQueueItem);
    this.items = this.stored.read().slice(-QUEUE_MAX_ITEMS);
  }

  subscribe = (listener: () => void): (() => void) => this.listeners.subscribe(listener);

  /** Copies, in queue order. */
  list = (): QueueItem[] => this.items.map((item) => structuredClone(item));

  isActive = (): boolean => this.active;

  pendingCount = (): number => this.items.filter((item) => item.status === "queued").length;

  enqueuePlan(plan: MultiWindowMissionPlan, label?: string, options: EnqueueOptions = {}): QueueItem {
    const fallback = typeof plan.goal === "string" ? plan.goal.trim() : "";
    return this.enqueue("plan", label?.trim() || fallback, { plan }, options);
  }

  enqueueMacro(
    recordingId: string,
    label?: string,
    macroOptions: MacroQueueOptions = {},
    options: { runIf?: RunIfChoice } = {},
  ): QueueItem {
    return this.enqueue("macro", label?.trim() ?? "", { recordingId, macroOptions }, options);
  }

  enqueueSkill(
    skillId: string,
    label?: string,
    parameterValues: Record<string, string> = {},
    options: EnqueueOptions = {},
  ): QueueItem {
    const secretIds = this.deps.runtime.secretParameterIds?.(skillId) ?? new Set<string>();
    const stored: Record<string, string> = {};
    const held: Record<string, string> = {};
    for (const [id, value] of Object.entries(parameterValues)) (secretIds.has(id) ? held : stored)[id] = value;
    const item = this.enqueue("skill", label?.trim() ?? "", { skillId, parameterValues: stored }, options);
    if (Object.keys(held).length > 0) this.heldSecrets.set(item.id, held);
    return item;
  }

  setItemRunIf(id: string, runIf: RunIfChoice): void {
    const item = this.items.find((candidate) => candidate.id === id);
    if (!item || item.status !== "queued") return;
    if (runIf === "always") delete item.runIf;
    else item.runIf = runIf;
    this.changed();
  }

  removeItem(id: string): void {
    const kept = this.items.filter((item) => item.id !== id || item.id === this.currentId);
    if (kept.length === this.items.length) return;
    this.items = kept;
    this.changed();
  }

  /** The user's clear of the whole queue: a running item stays until it ends; everything else goes. */
  clearAll(): void {
    this.stop();
    this.cancelPending();
    this.stored.forgetUnread();
    this.clearFinished();
  }

  clearFinished(): void {
    this.items = this.items.filter((item) => item.status === "queued" || item.status === "running");
    this.changed();
  }

  cancelPending(): void {
    const now = this.deps.now();
    for (const item of this.items) {
      if (item.status !== "queued") continue;
      item.status = "cancelled";
      item.finishedAt = now;
    }
    this.changed();
  }

  start(options: QueueStartOptions = {}): void {
    if (options.stopOnFailure !== undefined) this.options.stopOnFailure = options.stopOnFailure;
    if (options.pollMs !== undefined)
      this.options.pollMs = boundedDelay(options.pollMs, { fallback: QUEUE_POLL_MS, min: QUEUE_MIN_POLL_MS });
    if (options.interItemDelayMs !== undefined)
      this.options.interItemDelayMs = boundedDelay(options.interItemDelayMs, { fallback: QUEUE_GAP_MS });
    if (this.active) return;
    this.active = true;
    // One subscription for the life of the service: a run still finishing after a stop is recorded.
    this.unsubscribeRuns ??= this.deps.runtime.subscribeRunComplete((trace) => this.onRunComplete(trace));
    this.changed();
    void this.pump();
  }

  stop(): void {
    this.active = false;
    this.clearTimer();
    this.changed();
  }

  /** Releases the run-completion subscription and the timer. */
  dispose(): void {
    this.stop();
    this.unsubscribeRuns?.();
    this.unsubscribeRuns = undefined;
  }

  private enqueue(kind: QueueItemKind, label: string, payload: QueuePayload, options: EnqueueOptions): QueueItem {
    const { runIf, agentName } = options;
    const item: QueueItem = {
      id: timedId(ITEM_PREFIX, this.deps),
      kind,
      label: label || DEFAULT_ITEM_LABELS[kind],
      status: "queued",
      addedAt: this.deps.now(),
      ...copyPayload(payload),
    };
    if (runIf && runIf !== "always") item.runIf = runIf;
    if (agentName) item.agentName = agentName;
    this.items.push(item);
    // Past the cap the oldest item goes, whatever its status, but never the one running now.
    while (this.items.length > QUEUE_MAX_ITEMS) {
      const oldest = this.items.findIndex((candidate) => candidate.id !== this.currentId);
      this.items.splice(oldest, 1);
    }
    this.changed();
    return structuredClone(item);
  }

  private current(): QueueItem | undefined {
    return this.currentId === undefined ? undefined : this.items.find((item) => item.id === this.currentId);
  }

  private async pump(): Promise<void> {
    if (!this.active || this.dispatching) return;
    this.clearTimer();
    const now = this.deps.now();
    const current = this.current();
    if (current) {
      if (now - this.dispatchedAt > QUEUE_WATCHDOG_MS && !this.deps.runtime.engineBusy()) {
        this.finish(current, "failed", QUEUE_NOTES.interrupted);
        this.schedule(this.options.interItemDelayMs);
      } else this.schedule(this.options.pollMs);
      return;
    }
    const { next, cancelled } = takeNextRunnable(this.items, now);
    if (cancelled) this.changed();
    if (!next) {
      this.active = false;
      this.changed();
      this.deps.runtime.notify(finishedNotification(this.items));
      return;
    }
    if (this.deps.runtime.engineBusy()) {
      this.schedule(this.options.pollMs);
      return;
    }
    await this.dispatch(next);
  }

  private async dispatch(item: QueueItem): Promise<void> {
    this.currentId = item.id;
    this.dispatchedAt = this.deps.now();
    item.status = "running";
    item.startedAt = this.dispatchedAt;
    this.changed();
    this.dispatching = true;
    this.earlyCompletions.clear();
    let planId: string | undefined;
    try {
      planId = await this.startItem(item);
    } catch (error) {
      this.dispatching = false;
      this.failAndGoOn(item, errorText(error));
      return;
    }
    this.dispatching = false;
    if (!planId) {
      this.failAndGoOn(item, QUEUE_NOTES.notStarted);
      return;
    }
    if (item.runPlanId !== planId) {
      item.runPlanId = planId;
      this.dispatchedAt = this.deps.now();
      this.changed();
    }
    const early = this.earlyCompletions.get(planId);
    this.earlyCompletions.clear();
    if (early) this.onRunComplete({ planId, outcome: early });
    else if (this.current() === item) this.schedule(this.options.pollMs);
  }

  /** Starts the item's run and answers its plan id, or none when its source is missing. */
  private async startItem(item: QueueItem): Promise<string | undefined> {
    const { agentName } = item;
    const markAgentRun = agentName ? (planId: string) => this.deps.runtime.markAgentRun(planId, agentName) : undefined;
    if (item.kind === "skill") {
      if (!item.skillId) return undefined;
      const values = { ...item.parameterValues, ...this.heldSecrets.get(item.id) };
      this.heldSecrets.delete(item.id);
      return markAgentRun
        ? this.deps.runtime.startSkill(item.skillId, values, markAgentRun)
        : this.deps.runtime.startSkill(item.skillId, values);
    }
    const plan =
      item.kind === "plan"
        ? item.plan && { ...structuredClone(item.plan), id: `queued_${item.id}_${this.deps.now()}` }
        : item.recordingId
          ? macroQueuePlan(this.deps.runtime.macros, item.recordingId, item.macroOptions ?? {})
          : undefined;
    if (!plan) return undefined;
    // The plan id is known before the start, so a completion during the start already counts.
    item.runPlanId = plan.id;
    markAgentRun?.(plan.id);
    this.changed();
    const started = this.deps.runtime.startPlan(plan);
    void Promise.resolve(started).catch((error: unknown) => {
      if (this.current() === item && item.runPlanId === plan.id) this.failAndGoOn(item, errorText(error));
    });
    return plan.id;
  }

  private onRunComplete(trace: Pick<RunTrace, "planId" | "outcome">): void {
    const current = this.current();
    if (this.dispatching) {
      if (!current?.runPlanId || current.runPlanId !== trace.planId) {
        this.earlyCompletions.set(trace.planId, trace.outcome);
        return;
      }
    }
    if (!current || current.runPlanId !== trace.planId) return;
    const failed = trace.outcome === "failed";
    this.finish(current, failed ? "failed" : "completed");
    if (failed && this.options.stopOnFailure && this.active) {
      this.active = false;
      this.clearTimer();
      this.changed();
      this.deps.runtime.notify(stoppedNotification(current));
      return;
    }
    this.schedule(this.options.interItemDelayMs);
  }

  private failAndGoOn(item: QueueItem, note: string): void {
    this.finish(item, "failed", note);
    this.schedule(this.options.interItemDelayMs);
  }

  private finish(item: QueueItem, status: "completed" | "failed", note?: string): void {
    item.status = status;
    item.finishedAt = this.deps.now();
    if (note) item.note = note;
    if (this.currentId === item.id) this.currentId = undefined;
    this.changed();
  }

  private schedule(ms: number): void {
    this.clearTimer();
    if (!this.active) return;
    this.timer = this.deps.timers.setTimeout(() => {
      this.timer = undefined;
      void this.pump();
    }, ms);
  }

  private clearTimer(): void {
    if (this.timer === undefined) return;
    this.deps.timers.clearTimeout(this.timer);
    this.timer = undefined;
  }

  private changed(): void {
    this.stored.write(this.items);
    this.listeners.notify();
  }
}
