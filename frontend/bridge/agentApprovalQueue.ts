// The decisions agents wait for. Each request is settled exactly once — approved, denied or, when
// its time runs out, expired — and the dialog and the gateway read the same queue.

import type { Clock, TimerApi } from "../common/clock";
import { ListenerSet } from "../common/listenerSet";

export type ApprovalKind = "action" | "run" | "tier_upgrade";
export type ApprovalDecision = "approved" | "denied" | "expired";

export interface AgentApprovalRequest {
  id: string;
  kind: ApprovalKind;
  agentName: string;
  summary: string;
  details: string[];
  categories: string[];
  windowTitle?: string;
  requestedTier?: string;
  createdAt: number;
  expiresAt: number;
}

export type ApprovalRequestInput = Omit<AgentApprovalRequest, "id" | "createdAt" | "expiresAt">;

interface Pending {
  request: AgentApprovalRequest;
  resolve: (decision: ApprovalDecision) => void;
  timer: unknown;
}

export class AgentApprovalQueue {
  private readonly pending = new Map<string, Pending>();
  private readonly listeners = new ListenerSet<void>();
  /** Counts from 1 for the life of the page. */
  private issued = 0;

  constructor(private readonly deps: { now: Clock["now"]; timers: TimerApi }) {}

  request(input: ApprovalRequestInput, timeoutMs: number): { id: string; decision: Promise<ApprovalDecision> } {
    const createdAt = this.deps.now();
    this.issued += 1;
    const id = `agap_${createdAt}_${this.issued}`;
    const request: AgentApprovalRequest = {
      ...input,
      details: [...input.details],
      categories: [...input.categories],
      id,
      createdAt,
      expiresAt: createdAt + Math.max(0, timeoutMs),
    };
    const decision = new Promise<ApprovalDecision>((resolve) => {
      const timer = timeoutMs > 0 ? this.deps.timers.setTimeout(() => this.settle(id, "expired"), timeoutMs) : null;
      this.pending.set(id, { request, resolve, timer });
    });
    this.listeners.notify();
    return { id, decision };
  }

  /** True when the request was still pending. */
  decide(id: string, approve: boolean): boolean {
    return this.settle(id, approve ? "approved" : "denied");
  }

  denyAll(): void {
    for (const id of [...this.pending.keys()]) this.settle(id, "denied");
  }

  /** Pending requests, oldest first. */
  list(): AgentApprovalRequest[] {
    return [...this.pending.values()].map((p) => structuredClone(p.request));
  }

  count(): number {
    return this.pending.size;
  }

  subscribe = (listener: () => void): (() => void) => this.listeners.subscribe(listener);

  private settle(id: string, decision: ApprovalDecision): boolean {
    const entry = this.pending.get(id);
    if (!entry) return false;
    this.pending.delete(id);
    if (entry.timer !== null) this.deps.timers.clearTimeout(entry.timer);
    entry.resolve(decision);
    this.listeners.notify();
    return true;
  }
}
