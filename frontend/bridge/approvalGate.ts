// Consequential actions wait for the user: an autonomous agent runs those outside the pinned
// categories at once, everything else asks through the approval queue. A caller may stop waiting
// early; the approval stays pending and its job remembers the outcome for ten minutes.

import type { TimerApi } from "../common/clock";
import type { AgentApprovalQueue, ApprovalKind } from "./agentApprovalQueue";
import type { AgentSession } from "./agentSessions";
import { AgentGatewayError } from "./gatewayErrors";
import type { GatewayRecords } from "./gatewayRecords";

export const JOB_KEEP_MS = 10 * 60 * 1000;
/** A call that names no wait still gives up before the bridge answers 504 at 30 s. */
export const DEFAULT_APPROVAL_WAIT_MS = 25000;

export interface Finding {
  category: string;
  reason: string;
}

export interface GateRequest<T> {
  session: AgentSession;
  method: string;
  kind: Exclude<ApprovalKind, "tier_upgrade">;
  summary: string;
  findings: readonly Finding[];
  windowTitle?: string;
  approvalWaitMs?: number;
  run: () => Promise<T>;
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

export class ApprovalGate {
  private readonly jobs = new Map<string, Job>();

  constructor(
    private readonly deps: {
      approvals: AgentApprovalQueue;
      records: GatewayRecords;
      settings: () => GateSettings;
      now: () => number;
      timers: TimerApi;
    },
  ) {}

  async gated<T>(request: GateRequest<T>): Promise<T> {
    const { session, findings } = request;
    if (findings.length === 0) return request.run();
    const categories = [...new Set(findings.map((f) => f.category))];
    const { pinnedCategories, approvalTimeoutSec } = this.deps.settings();
    const now = this.deps.now();
    if (session.tier === "autonomous" && !categories.some((c) => pinnedCategories.includes(c))) {
      session.counters.autoApproved += 1;
      this.deps.records.recordActivity({
        ts: now,
        agentName: session.name,
        method: "auto_approved",
        summary: `${request.summary} [${categories.join(", ")}]`,
        ok: true,
      });
      return request.run();
    }
    session.counters.approvalsRequested += 1;
    const timeoutMs = Math.round(Math.max(0.05, approvalTimeoutSec) * 1000);
    const { id, decision } = this.deps.approvals.request(
      {
        kind: request.kind,
        agentName: session.name,
        summary: request.summary,
        details: findings.map((f) => `${f.category}: ${f.reason}`),
        categories,
        ...(request.windowTitle ? { windowTitle: request.windowTitle } : {}),
      },
      timeoutMs,
    );
    const expiresAt = now + timeoutMs;
    this.deps.records.pushEvent(
      "agent_approval",
      { approvalId: id, state: "requested", agentName: session.name, summary: request.summary, categories },
      now,
    );
    const result = decision.then(async (state) => {
      this.deps.records.pushEvent(
        "agent_approval",
        { approvalId: id, state, agentName: session.name },
        this.deps.now(),
      );
      this.deps.timers.setTimeout(() => this.jobs.delete(id), JOB_KEEP_MS);
      session.counters[state] += 1;
      if (state === "denied")
        throw new AgentGatewayError("approval_denied", `The user denied: ${request.summary}.`, { approvalId: id });
      if (state === "expired")
        throw new AgentGatewayError(
          "approval_timeout",
          `No decision within ${Math.round(timeoutMs / 1000)} s; the request expired and nothing was done: ${request.summary}.`,
          { approvalId: id },
        );
      return request.run();
    });
    // The job keeps the outcome for approval.wait; nobody may be listening now.
    result.catch(() => undefined);
    const job: Job = { agentKey: session.key, result, expiresAt };
    this.jobs.set(id, job);
    return this.waitForJob(id, job, request.approvalWaitMs ?? DEFAULT_APPROVAL_WAIT_MS, request.summary) as Promise<T>;
  }

  /** The job's outcome if it comes within `waitMs`, else `pending_approval` with the approval left waiting. */
  waitForJob(approvalId: string, job: Job, waitMs: number, summary: string): Promise<unknown> {
    return this.within(job.result, Math.max(0, waitMs), () => {
      throw new AgentGatewayError(
        "pending_approval",
        `Waiting for the human to approve in Halyx: ${summary}. Resume with approval_wait.`,
        { approvalId, expiresAt: job.expiresAt },
      );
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
