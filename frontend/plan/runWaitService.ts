// The one place where a run sleeps by plan. Each wait is visible (a countdown) and can end early:
// "Continue now" skips it, stopping the run cancels it. One wait is active at a time.

import type { Clock, TimerApi } from "../common/clock";
import { ListenerSet } from "../common/listenerSet";
import { boundedDelay } from "../common/timerDelay";

export type RunWaitKind = "wait" | "wait_for" | "pacing" | "retry_backoff" | "repair_wait";
export type RunWaitOutcome = "elapsed" | "skipped" | "cancelled";

export interface RunWaitContext {
  stepId?: string;
  phaseId?: string;
  stepLabel?: string;
}

export interface RunWaitDescription extends RunWaitContext {
  kind: RunWaitKind;
  label: string;
  totalMs: number;
  skippable?: boolean;
}

export interface RunWait {
  id: string;
  kind: RunWaitKind;
  label: string;
  stepId?: string;
  phaseId?: string;
  stepLabel?: string;
  skippable: boolean;
  totalMs: number;
  startedAt: number;
  endsAt: number;
}

export interface RunWaitHandle {
  readonly id: string;
  /** The first outcome other than "elapsed" a sleep saw, else the settled outcome while the wait is active. */
  readonly outcome: RunWaitOutcome | undefined;
  sleep(ms: number): Promise<RunWaitOutcome>;
  remainingMs(): number;
  end(): void;
}

export type RunWaitListener = (wait: RunWait | null) => void;

export type RunWaitTimers = Clock & TimerApi;

export interface RunWaitLogger {
  error(message: string, error: unknown): void;
}

interface Sleeper {
  timer: unknown;
  resolve: (outcome: RunWaitOutcome) => void;
}

interface ActiveWait {
  wait: RunWait;
  settled?: RunWaitOutcome;
  sleepers: Set<Sleeper>;
}

const MAX_WAIT_MS = 120000;

/** Milliseconds of a plan's wait step: `duration`, `ms` or `timeout`, clamped to 0…120000. */
export function waitDurationMs(params: Record<string, unknown> | undefined, defaultMs = 1000): number {
  const p = params ?? {};
  const key = ["duration", "ms", "timeout"].find((name) => p[name] !== undefined && p[name] !== null);
  const value = key === undefined ? defaultMs : Number(p[key]);
  const ms = Number.isFinite(value) ? value : defaultMs;
  return Math.min(MAX_WAIT_MS, Math.max(0, ms));
}

/** "0.4 s", "3 s", "12 s": whole seconds from 10 s or when whole, else one decimal. */
export function formatWaitDuration(ms: number): string {
  const seconds = ms / 1000;
  if (seconds >= 10 || Number.isInteger(seconds)) return `${Math.round(seconds)} s`;
  return `${seconds.toFixed(1)} s`;
}

/** Countdown time: "4.2s" below 10 s, "12s" (rounded up) below a minute, then "1:05". */
export function formatCountdown(ms: number): string {
  const clamped = Math.max(0, ms);
  if (clamped < 10000) return `${(clamped / 1000).toFixed(1)}s`;
  const seconds = Math.ceil(clamped / 1000);
  if (clamped < 60000) return `${seconds}s`;
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, "0")}`;
}

export const RUN_WAIT_EXPLANATIONS: Readonly<Record<RunWaitKind, string>> = {
  wait: "A fixed pause the plan asked for. Continue now moves straight to the next step.",
  wait_for:
    "Polling until the screen matches. Continue now takes one last look, then moves on without a confirmed match.",
  pacing: "Playback pacing between recorded steps. Continue now skips this gap.",
  retry_backoff: "A short breather before the step is retried.",
  repair_wait: "Self-repair asked for the app to settle before re-attempting the step.",
};

export const CONTINUE_NOW_LABEL = "Continue now";

export interface RunWaitCountdown {
  label: string;
  stepId?: string;
  remaining: string;
  total: string;
  /** Share of the wait already spent, 0 to 1. */
  progress: number;
  /** "Continue now" when the wait can be skipped. */
  continueLabel?: string;
  explanation: string;
}

/** What the plan view shows for the active wait at `now`. */
export function describeRunWaitCountdown(wait: RunWait, now: number): RunWaitCountdown {
  const remainingMs = Math.max(0, wait.endsAt - now);
  const progress = wait.totalMs <= 0 ? 1 : Math.min(1, Math.max(0, 1 - remainingMs / wait.totalMs));
  const countdown: RunWaitCountdown = {
    label: wait.label,
    remaining: formatCountdown(remainingMs),
    total: formatCountdown(wait.totalMs),
    progress,
    explanation: RUN_WAIT_EXPLANATIONS[wait.kind],
  };
  if (wait.stepId !== undefined) countdown.stepId = wait.stepId;
  if (wait.skippable) countdown.continueLabel = CONTINUE_NOW_LABEL;
  return countdown;
}

const wholeMs = (ms: number): number => boundedDelay(ms, { fallback: 0 });

export class RunWaitService {
  private active: ActiveWait | null = null;
  private sequence = 0;
  private context: RunWaitContext | null = null;
  private readonly listeners = new ListenerSet<RunWait | null>((error) =>
    this.logger.error("runWaitService listener failed:", error),
  );

  constructor(
    private readonly timers: RunWaitTimers,
    private readonly logger: RunWaitLogger,
  ) {}

  setContext(context: RunWaitContext | null): void {
    this.context = context ? { ...context } : null;
  }

  getActive(): RunWait | null {
    return this.active ? { ...this.active.wait } : null;
  }

  /**
   * Calls the listener at once with the active wait (or null), then on every change: a view that
   * mounts after a wait began (a run's first step) still shows its countdown.
   */
  subscribe = (listener: RunWaitListener): (() => void) =>
    this.listeners.subscribeWithCurrent(listener, this.getActive());

  begin(description: RunWaitDescription): RunWaitHandle {
    if (this.active) this.finish(this.active);
    const startedAt = this.timers.now();
    const totalMs = wholeMs(description.totalMs);
    const wait: RunWait = {
      id: `wait_${++this.sequence}`,
      kind: description.kind,
      label: description.label,
      skippable: description.skippable ?? true,
      totalMs,
      startedAt,
      endsAt: startedAt + totalMs,
    };
    const stepId = description.stepId ?? this.context?.stepId;
    const phaseId = description.phaseId ?? this.context?.phaseId;
    const stepLabel = description.stepLabel ?? this.context?.stepLabel;
    if (stepId !== undefined) wait.stepId = stepId;
    if (phaseId !== undefined) wait.phaseId = phaseId;
    if (stepLabel !== undefined) wait.stepLabel = stepLabel;
    const record: ActiveWait = { wait, sleepers: new Set() };
    this.active = record;
    this.notify();
    return this.handleFor(record);
  }

  async hold(description: RunWaitDescription): Promise<RunWaitOutcome> {
    const handle = this.begin(description);
    try {
      await handle.sleep(wholeMs(description.totalMs));
      return handle.outcome ?? "elapsed";
    } finally {
      handle.end();
    }
  }

  /** Ends the active wait early ("Continue now"); false when there is none or it cannot be skipped. */
  skip(): boolean {
    const record = this.active;
    if (!record || !record.wait.skippable || record.settled) return false;
    this.settle(record, "skipped");
    return true;
  }

  /** Stopping a run cancels whatever it is waiting for. */
  cancelAll(): void {
    const record = this.active;
    if (record && !record.settled) this.settle(record, "cancelled");
  }

  private handleFor(record: ActiveWait): RunWaitHandle {
    let seen: RunWaitOutcome | undefined;
    const isActive = () => this.active === record;
    const remember = (outcome: RunWaitOutcome) => {
      if (seen === undefined && outcome !== "elapsed") seen = outcome;
      return outcome;
    };
    return {
      id: record.wait.id,
      get outcome() {
        return seen ?? (isActive() ? record.settled : undefined);
      },
      sleep: (ms) => this.sleepOn(record, ms).then(remember),
      remainingMs: () => Math.max(0, record.wait.endsAt - this.timers.now()),
      end: () => {
        if (isActive()) this.finish(record);
      },
    };
  }

  private sleepOn(record: ActiveWait, ms: number): Promise<RunWaitOutcome> {
    if (this.active !== record) return Promise.resolve("elapsed");
    if (record.settled) return Promise.resolve(record.settled);
    return new Promise((resolve) => {
      const sleeper: Sleeper = {
        timer: undefined,
        resolve: (outcome) => {
          record.sleepers.delete(sleeper);
          this.timers.clearTimeout(sleeper.timer);
          resolve(outcome);
        },
      };
      sleeper.timer = this.timers.setTimeout(() => sleeper.resolve("elapsed"), wholeMs(ms));
      record.sleepers.add(sleeper);
    });
  }

  private settle(record: ActiveWait, outcome: RunWaitOutcome): void {
    record.settled = outcome;
    for (const sleeper of [...record.sleepers]) sleeper.resolve(outcome);
  }

  private finish(record: ActiveWait): void {
    for (const sleeper of [...record.sleepers]) sleeper.resolve("elapsed");
    if (this.active === record) {
      this.active = null;
      this.notify();
    }
  }

  private notify(): void {
    this.listeners.notify(this.getActive());
  }
}
