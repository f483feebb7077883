// What the gateway remembers for the life of the page: the activity log the user reads, the event
// stream agents long-poll, and the last run traces by plan id — each a bounded list.

import type { RunTrace } from "../plan/run";

export const ACTIVITY_LIMIT = 200;
export const EVENT_LIMIT = 500;
export const TRACE_LIMIT = 25;

export interface ActivityEntry {
  ts: number;
  agentName: string;
  method: string;
  summary: string;
  ok: boolean;
  code?: string;
}

export interface GatewayEvent {
  seq: number;
  ts: number;
  topic: "engine_state" | "approval_needed" | "run_complete" | "agent_approval";
  data: Record<string, unknown>;
}

function pushBounded<T>(list: T[], item: T, limit: number): void {
  list.push(item);
  if (list.length > limit) list.splice(0, list.length - limit);
}

export class GatewayRecords {
  private readonly activity: ActivityEntry[] = [];
  private readonly events: GatewayEvent[] = [];
  private readonly traces = new Map<string, RunTrace>();
  private seq = 0;
  private readonly eventWaiters = new Set<() => void>();

  recordActivity(entry: ActivityEntry): void {
    pushBounded(this.activity, entry, ACTIVITY_LIMIT);
  }

  /** Newest first. */
  listActivity(count = 50): ActivityEntry[] {
    return this.activity
      .slice(-Math.max(0, count))
      .reverse()
      .map((e) => ({ ...e }));
  }

  pushEvent(topic: GatewayEvent["topic"], data: Record<string, unknown>, ts: number): void {
    this.seq += 1;
    pushBounded(this.events, { seq: this.seq, ts, topic, data }, EVENT_LIMIT);
    for (const wake of [...this.eventWaiters]) wake();
  }

  /**
   * Events after `since`; `dropped` says events after `since` were already discarded (with none
   * kept, the oldest kept counts as the next to come).
   */
  eventsSince(since: number): { events: GatewayEvent[]; lastSeq: number; dropped: boolean } {
    const events = this.events.filter((e) => e.seq > since).map((e) => structuredClone(e));
    const oldest = this.events[0]?.seq ?? this.seq + 1;
    return { events, lastSeq: this.seq, dropped: since > 0 && since < oldest - 1 };
  }

  /** Resolves at the next event or after `ms`, whichever comes first. */
  nextEvent(ms: number, timers: { setTimeout(cb: () => void, ms: number): unknown; clearTimeout(h: unknown): void }) {
    return new Promise<void>((resolve) => {
      const done = () => {
        this.eventWaiters.delete(done);
        timers.clearTimeout(timer);
        resolve();
      };
      const timer = timers.setTimeout(done, ms);
      this.eventWaiters.add(done);
    });
  }

  storeTrace(trace: RunTrace): void {
    this.traces.delete(trace.planId);
    this.traces.set(trace.planId, structuredClone(trace));
    while (this.traces.size > TRACE_LIMIT) this.traces.delete(this.traces.keys().next().value!);
  }

  trace(planId: string): RunTrace | undefined {
    return this.traces.get(planId);
  }
}
