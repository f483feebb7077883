// Consequential actions wait for the user: an autonomous agent runs those outside the pinned
// categories at once, everything else asks through the approval queue. A caller may stop waiting
// early; the approval stays pending and its job remembers the outcome for ten minutes.

import type { TimerApi } from "../common/clock";
import { boundedDelay } from "../common/timerDelay";
import type { AgentApprovalQueue, ApprovalKind } from "./agentApprovalQueue";
import { agentKey, type AgentSession } from "./agentSessions";
import { AgentGatewayError } from "./gatewayErrors";
import type { GatewayRecords } from "./gatewayRecords";

/** The stored approval time-out in milliseconds: no number gives 120 s, and it stays within a timer's range. */
export const approvalTimeoutMs = (seconds: unknown): number =>
  boundedDelay(seconds, { unitMs: 1000, fallback: 120_000, min: 50 });

export const JOB_KEEP_MS = 10 * 60 * 1000;
/** A call that names no wait still gives up before the bridge answers 504 at 30 s. */
export const DEFAULT_APPROVAL_WAIT_MS = 25000;

export interface Finding {
  category: string;
  reason: string;
}

interface GateCall {
  session: AgentSession;
  method: string;
  kind: Exclude<ApprovalKind, "tier_upgrade">;
  approvalWaitMs?: number;
  /** The call's method and params: the same call sent again while it waits joins it. */
  callKey?: string;
}

export interface GateRequest<T> extends GateCall {
  summary: string;
  findings: readonly Finding[];
  windowTitle?: string;
  run: () => Promise<T>;
}

/** Asks the user about one thing the call is about to do; settles once it may go on, throws when not. */
export type AskUser = (summary: string, findings: readonly Finding[], windowTitle?: string) => Promise<void>;

export interface GuardedRequest<T> extends GateCall {
  /** The call's work; it asks through `ask` before each consequential thing it does. */
  body: (ask: AskUser) => Promise<T>;
}

export interface Job {
  agentKey: string;
  result: Promise<unknown>;
  expiresAt: number;
}

export interface GateSettings {
  pinnedCategories: readonly string[];
  approvalTimeoutSec: number;
}

/** Approvals that may wait at once: so many that the user cannot answer them buries the one that matters. */
export const MAX_PENDING_APPROVALS_PER_AGENT = 5;
export const MAX_PENDING_APPROVALS = 20;
export const TOO_MANY_APPROVALS = "refused: too many approvals are waiting; ask again later.";

export class ApprovalGate {
  private readonly jobs = new Map<string, Job>();
  /** Calls still under way, by call key, so a retry waits on the first instead of asking again. */
  private readonly calls = new Map<string, { job: Job; approvalId: () => string | null; summary: () => string }>();

  constructor(
    private readonly deps: {
      approvals: AgentApprovalQueue;
      records: GatewayRecords;
      settings: () => GateSettings;
      now: () => number;
      timers: TimerApi;
    },
  ) {}

  gated<T>(request: GateRequest<T>): Promise<T> {
    const { summary, findings, windowTitle, run, ...call } = request;
    return this.guarded({
      ...call,
      body: async (ask) => {
        await ask(summary, findings, windowTitle);
        return run();
      },
    });
  }

  /**
   * Runs the call's work, which may ask the user any number of times on the way. The caller waits
   * `approvalWaitMs` from the first question; past that it gets `pending_approval` naming the
   * question then open, and the work goes on in a job that `approval.wait` reads.
   */
  guarded<T>(request: GuardedRequest<T>): Promise<T> {
    const { session } = request;
    const joined = request.callKey ? this.calls.get(`${session.key}|${request.callKey}`) : undefined;
    if (joined) {
      const id = joined.approvalId();
      if (id)
        return this.waitForJob(
          id,
          joined.job,
          request.approvalWaitMs ?? DEFAULT_APPROVAL_WAIT_MS,
          joined.summary(),
        ) as Promise<T>;
    }
    let openId: string | null = null;
    let openSummary = "";
    let opened: () => void = () => undefined;
    const job: Job = { agentKey: session.key, result: Promise.resolve(), expiresAt: 0 };
    const ask: AskUser = async (summary, findings, windowTitle) => {
      const decision = this.ask(request, summary, findings, windowTitle);
      if (!decision) return;
      openId = decision.id;
      openSummary = summary;
      job.expiresAt = decision.expiresAt;
      this.jobs.set(decision.id, job);
      opened();
      try {
        await decision.decided;
      } finally {
        if (openId === decision.id) openId = null;
      }
    };
    const result = request.body(ask);
    job.result = result;
    // The job keeps the outcome for approval.wait; nobody may be listening now.
    result.catch(() => undefined);
    const callKey = request.callKey ? `${session.key}|${request.callKey}` : null;
    if (callKey) {
      this.calls.set(callKey, { job, approvalId: () => openId, summary: () => openSummary });
      const forget = () => {
        if (this.calls.get(callKey)?.job === job) this.calls.delete(callKey);
      };
      result.then(forget, forget);
    }
    const waitMs = Math.max(0, request.approvalWaitMs ?? DEFAULT_APPROVAL_WAIT_MS);
    return new Promise<T>((resolve, reject) => {
      let timer: unknown = null;
      let done = false;
      const settle = () => {
        done = true;
        if (timer !== null) this.deps.timers.clearTimeout(timer);
        timer = null;
      };
      result.then(
        (value) => {
          settle();
          resolve(value);
        },
        (error: unknown) => {
          settle();
          reject(error);
        },
      );
      // The wait runs from the first question; one that finds no question open waits for the next.
      opened = () => {
        if (done || timer !== null) return;
        timer = this.deps.timers.setTimeout(() => {
          timer = null;
          if (openId === null) return;
          settle();
          reject(this.pendingError(openId, job, openSummary));
        }, waitMs);
      };
      if (openId !== null) opened();
    });
  }

  /**
   * One question to the user, or none: no findings, or an autonomous agent outside the pinned
   * categories, go on at once. A question past the caps is refused at once.
   */
  private ask(
    call: GateCall,
    summary: string,
    findings: readonly Finding[],
    windowTitle: string | undefined,
  ): { id: string; decided: Promise<void>; expiresAt: number } | null {
    const { session } = call;
    if (findings.length === 0) return null;
    const categories = [...new Set(findings.map((f) => f.category))];
    const { pinnedCategories, approvalTimeoutSec } = this.deps.settings();
    const now = this.deps.now();
    if (session.tier === "autonomous" && !categories.some((c) => pinnedCategories.includes(c))) {
      session.counters.autoApproved += 1;
      this.deps.records.recordActivity({
        ts: now,
        agentName: session.name,
        method: "auto_approved",
        summary: `${summary} [${categories.join(", ")}]`,
        ok: true,
      });
      return null;
    }
    const waiting = this.deps.approvals.list().filter((r) => r.kind !== "tier_upgrade");
    const mine = waiting.filter((r) => agentKey(r.agentName) === session.key).length;
    if (mine >= MAX_PENDING_APPROVALS_PER_AGENT || waiting.length >= MAX_PENDING_APPROVALS)
      throw new AgentGatewayError("rate_limited", TOO_MANY_APPROVALS);
    session.counters.approvalsRequested += 1;
    const timeoutMs = approvalTimeoutMs(approvalTimeoutSec);
    const { id, decision } = this.deps.approvals.request(
      {
        kind: call.kind,
        agentName: session.name,
        summary,
        details: findings.map((f) => `${f.category}: ${f.reason}`),
        categories,
        ...(windowTitle ? { windowTitle } : {}),
      },
      timeoutMs,
    );
    this.deps.records.pushEvent(
      "agent_approval",
      { approvalId: id, state: "requested", agentName: session.name, summary, categories },
      now,
    );
    const decided = decision.then((state) => {
      this.deps.records.pushEvent(
        "agent_approval",
        { approvalId: id, state, agentName: session.name },
        this.deps.now(),
      );
      this.deps.timers.setTimeout(() => this.jobs.delete(id), JOB_KEEP_MS);
      session.counters[state] += 1;
      if (state === "denied")
        throw new AgentGatewayError("approval_denied", `The user denied: ${summary}.`, { approvalId: id });
      if (state === "expired")
        throw new AgentGatewayError(
          "approval_timeout",
          `No decision within ${Math.round(timeoutMs / 1000)} s; the request expired and nothing was done: ${summary}.`,
          { approvalId: id },
        );
    });
    return { id, decided, expiresAt: now + timeoutMs };
  }

  private pendingError(approvalId: string, job: Job, summary: string): AgentGatewayError {
    return new AgentGatewayError(
      "pending_approval",
      `Waiting for the human to approve in Halyx: ${summary}. Resume with approval_wait.`,
      { approvalId, expiresAt: job.expiresAt },
    );
  }

  /** The job's outcome if it comes within `waitMs`, else `pending_approval` with the approval left waiting. */
  waitForJob(approvalId: string, job: Job, waitMs: number, summary: string): Promise<unknown> {
    return this.within(job.result, Math.max(0, waitMs), () => {
      throw this.pendingError(approvalId, job, summary);
    });
  }

  /** The outcome of an earlier approval, for the agent that asked for it only. */
  job(approvalId: string, agentKey: string): Job | undefined {
    const job = this.jobs.get(approvalId);
    return job && job.agentKey === agentKey ? job : undefined;
  }

  hasJobFor(agentKey: string): boolean {
    return [...this.jobs.values()].some((job) => job.agentKey === agentKey);
  }

  clear(): void {
    this.jobs.clear();
    this.calls.clear();
  }

  private within<T>(work: Promise<T>, ms: number, onTimeout: () => never): Promise<T> {
    return new Promise<T>((resolve, reject) => {
      const timer = this.deps.timers.setTimeout(() => {
        try {
          onTimeout();
        } catch (error) {
          reject(error);
        }
      }, ms);
      work.then(
        (value) => {
          this.deps.timers.clearTimeout(timer);
          resolve(value);
        },
        (error: unknown) => {
          this.deps.timers.clearTimeout(timer);
          reject(error);
        },
      );
    });
  }
}
