// The agent gateway: every JSON-RPC request an outside agent sends through the bridge. It checks
// the request, the API version and that the bridge is on, finds the agent's session and tier, runs
// the method, and keeps the activity log, the event stream and the outcomes of recent runs.

import type { TimerApi } from "../common/clock";
import type { NotifyInput } from "../log/notificationCenterService";
import type { WorkflowEngineApi } from "../missions/engine/engineApi";
import { AgentRunRegistry } from "../missions/agentRuns";
import { chordKeys } from "../missions/keyChords";
import type { RunStatus } from "../plan/run";
import type { AgentBridgeSettings } from "../settings/settingsRecord";
import type { AgentApprovalQueue } from "./agentApprovalQueue";
import { isPlainObject } from "../plan/planTypes";
import type { StepFinding } from "./methods/planFindings";
import {
  AgentSessions,
  agentKey,
  tierRank,
  type AgentSession,
  type AgentTier,
  type SessionInfo,
} from "./agentSessions";
import { ApprovalGate } from "./approvalGate";
import {
  AgentGatewayError,
  asGatewayError,
  errorAnswer,
  rpcIdOf,
  successAnswer,
  type JsonObject,
} from "./gatewayErrors";
import { GatewayRecords, type ActivityEntry } from "./gatewayRecords";
import { pendingApproval } from "./methods/pendingApproval";
import { runSummary } from "./methods/resultShapes";

export const BRIDGE_API_VERSION = "1.0.0";
/** Approved steps kept per agent, newest last. */
const REMEMBERED_START_APPROVALS = 500;
const NONE: ReadonlySet<string> = new Set();

function stepSignature(step: Record<string, unknown>): string {
  return JSON.stringify([step.id ?? null, step.action ?? null, step.params ?? null]);
}

export interface GatewayCallContext {
  session: AgentSession;
  approvalWaitMs?: number;
  /** The method and its params: the same call sent again while it waits for the user joins it. */
  callKey?: string;
}

export interface GatewayMethod {
  method: string;
  tier: AgentTier;
  handler(params: JsonObject, context: GatewayCallContext): Promise<unknown>;
}

export interface AgentGatewayDeps {
  platform: "windows" | "desktop-non-windows" | "web";
  nativeAvailable(): boolean;
  settings(): AgentBridgeSettings;
  notify(input: NotifyInput): void;
  approvals: AgentApprovalQueue;
  engine: Pick<WorkflowEngineApi, "getState" | "subscribe" | "subscribeRunComplete">;
  /** Which runs agents started; shared with the mission queue, which marks the runs it starts. */
  agentRuns?: AgentRunRegistry;
  now(): number;
  timers: TimerApi;
}

export type EngineCondition = "terminal" | "approval" | "change" | "settled";

/** The major number of a version text: its leading digits, if it starts with any. */
function majorOf(version: string): string | null {
  const match = /^(\d+)(?:\.|$)/.exec(version.trim());
  return match ? match[1] : null;
}

function callKeyOf(method: string, params: JsonObject): string {
  try {
    return `${method} ${JSON.stringify(params)}`;
  } catch {
    // A value JSON cannot write (a cycle cannot arrive over the wire, but be safe) keys nothing.
    return `${method} #${Math.random()}`;
  }
}

function windowPart(params: JsonObject): string {
  if (typeof params.window === "string" && params.window.trim()) return params.window.trim();
  if (typeof params.windowTitle === "string" && params.windowTitle.trim()) return `“${params.windowTitle.trim()}”`;
  return "";
}

export function activitySummary(method: string, params: JsonObject): string {
  const win = windowPart(params);
  const text = (() => {
    switch (method) {
      case "action.click":
        return typeof params.target === "string" && params.target
          ? `click “${params.target}” ${win}`
          : `click point ${win}`;
      case "action.type":
        return `type ${typeof params.text === "string" ? params.text.length : 0} chars ${win}`;
      case "action.keys": {
        return `keys ${chordKeys(params.keys)
          .map((key) => key.toLowerCase())
          .join("+")} ${win}`;
      }
      case "action.navigate":
        return `navigate ${typeof params.url === "string" ? params.url : ""}`;
      case "skill.run":
        return `run skill ${[params.id, params.skillId, params.name].find((v) => typeof v === "string") ?? ""}`;
      case "plan.run":
        return "run plan";
      case "plan.compile":
        return typeof params.environment === "string" && params.environment
          ? `compile plan for workspace ${params.environment}`
          : "compile plan";
      case "environment.start":
        return `start workspace ${typeof params.environment === "string" ? params.environment : ""}`;
      case "run.control":
        return `run ${typeof params.op === "string" ? params.op : ""}`;
      default:
        return `${method} ${win}`;
    }
  })();
  return text.trim();
}

export class AgentGateway {
  readonly records = new GatewayRecords();
  readonly sessions = new AgentSessions();
  readonly gate: ApprovalGate;
  private readonly methods = new Map<string, GatewayMethod>();
  private readonly agentRuns: AgentRunRegistry;
  private readonly engineWaiters = new Set<() => void>();
  private readonly startApprovals = new Map<string, Map<string, Set<string>>>();
  private release: (() => void) | null = null;

  constructor(
    readonly deps: AgentGatewayDeps,
    methods: readonly GatewayMethod[] = [],
  ) {
    for (const method of methods) this.methods.set(method.method, method);
    this.agentRuns = deps.agentRuns ?? new AgentRunRegistry();
    this.gate = new ApprovalGate({
      approvals: deps.approvals,
      records: this.records,
      settings: () => deps.settings(),
      now: deps.now,
      timers: deps.timers,
    });
  }

  async handleRaw(text: string): Promise<string> {
    let request: unknown;
    try {
      request = JSON.parse(text);
    } catch {
      return JSON.stringify(errorAnswer(null, new AgentGatewayError("parse_error", "Request body is not valid JSON")));
    }
    return JSON.stringify(await this.handle(request));
  }

  async handle(request: unknown): Promise<JsonObject> {
    const id = rpcIdOf(request);
    let session: AgentSession | undefined;
    let method = "";
    let params: JsonObject = {};
    try {
      const body =
        typeof request === "object" && request !== null && !Array.isArray(request) ? (request as JsonObject) : null;
      if (!body || typeof body.method !== "string" || !body.method)
        throw new AgentGatewayError("invalid_request", 'Expected a JSON-RPC 2.0 object with a string "method"');
      method = body.method;
      if (typeof body.apiVersion === "string") {
        const client = majorOf(body.apiVersion);
        if (client !== null && client !== majorOf(BRIDGE_API_VERSION))
          throw new AgentGatewayError(
            "version_mismatch",
            `Client speaks bridge API ${body.apiVersion}; Halyx speaks ${BRIDGE_API_VERSION}. Update the halyx CLI (or Halyx) so the major versions match.`,
            { serverVersion: BRIDGE_API_VERSION, clientVersion: body.apiVersion },
          );
      }
      const settings = this.deps.settings();
      if (!settings.enabled)
        throw new AgentGatewayError("bridge_disabled", "The Agent Bridge is disabled in Halyx Settings.");
      const entry = this.methods.get(method);
      if (!entry)
        throw new AgentGatewayError(
          "method_not_found",
          `Unknown method "${method}". Call "capabilities" for the list.`,
        );
      params =
        typeof body.params === "object" && body.params !== null && !Array.isArray(body.params)
          ? (body.params as JsonObject)
          : {};
      const touched = this.sessions.touch(body.agent, this.deps.now(), settings, (key) => this.gate.hasJobFor(key));
      session = touched.session;
      if (touched.created)
        this.deps.notify({
          kind: "agent_bridge",
          severity: "info",
          title: "Agent connected to Halyx",
          body: `${session.name} connected through the Agent Bridge with the ${session.tier} tier.`,
        });
      session.counters.calls += 1;
      session.counters.byMethod[method] = (session.counters.byMethod[method] ?? 0) + 1;
      if (tierRank(session.tier) < tierRank(entry.tier))
        throw new AgentGatewayError(
          "tier_insufficient",
          `"${method}" needs the ${entry.tier} tier; ${session.name} is granted ${session.tier}. Ask the user to raise it in Halyx → Settings → Agent Bridge (or call hello with requestedTier).`,
          { required: entry.tier, granted: session.tier },
        );
      const wait = body.approvalWaitMs;
      const context: GatewayCallContext = {
        session,
        ...(typeof wait === "number" && Number.isFinite(wait) ? { approvalWaitMs: wait } : {}),
        callKey: callKeyOf(method, params),
      };
      const result = await entry.handler(params, context);
      this.activity(session, method, params, true);
      return successAnswer(id, result);
    } catch (caught) {
      const error = asGatewayError(caught);
      if (session) {
        session.counters.errorsByCode[error.code] = (session.counters.errorsByCode[error.code] ?? 0) + 1;
        this.activity(session, method, params, false, error.code);
      }
      return errorAnswer(id, error);
    }
  }

  /** Follows the engine: state changes and run completions become events. */
  start(): void {
    if (this.release) return;
    const { engine } = this.deps;
    let previous: RunStatus | null = null;
    const offState = engine.subscribe((state) => {
      if (previous !== null && state.status !== previous) {
        const planId = state.plan?.id ?? null;
        this.records.pushEvent("engine_state", { status: state.status, previous, planId }, this.deps.now());
        if (state.status === "approval_needed")
          this.records.pushEvent(
            "approval_needed",
            {
              planId,
              pending: pendingApproval(state, { startedBy: planId ? this.attributionFor(planId) : undefined }),
            },
            this.deps.now(),
          );
      }
      previous = state.status;
      this.wakeEngineWaiters();
    });
    const offComplete = engine.subscribeRunComplete((trace) => {
      this.records.storeTrace(trace);
      this.records.pushEvent(
        "run_complete",
        {
          planId: trace.planId,
          outcome: trace.outcome,
          startedBy: this.attributionFor(trace.planId) ?? null,
          summary: runSummary(trace),
        },
        this.deps.now(),
      );
      this.wakeEngineWaiters();
    });
    this.release = () => {
      offState();
      offComplete();
    };
  }

  stop(): void {
    this.release?.();
    this.release = null;
  }

  /** Adds or replaces the handler of a method. */
  register(method: GatewayMethod): void {
    this.methods.set(method.method, method);
  }

  markAgentRun(planId: string, agentName: string): void {
    this.agentRuns.mark(planId, agentName);
  }

  /** The steps a run's start asked the user about, so their dispatch does not ask again for the same thing. */
  noteStartApprovals(agentName: string, plan: unknown, findings: readonly StepFinding[]): void {
    const key = agentKey(agentName);
    const approved = this.startApprovals.get(key) ?? new Map<string, Set<string>>();
    this.startApprovals.set(key, approved);
    const phases = isPlainObject(plan) && Array.isArray(plan.phases) ? plan.phases : [];
    for (const finding of findings) {
      const phase = phases[finding.phaseIndex];
      const step = isPlainObject(phase) && Array.isArray(phase.steps) ? phase.steps[finding.stepIndex] : undefined;
      if (!isPlainObject(step)) continue;
      const signature = stepSignature(step);
      const categories = approved.get(signature) ?? new Set<string>();
      categories.add(finding.category);
      approved.delete(signature);
      approved.set(signature, categories);
    }
    while (approved.size > REMEMBERED_START_APPROVALS) approved.delete(approved.keys().next().value as string);
  }

  /** The categories a run's start approved for this very step (same id, action and params). */
  approvedAtStart(agentName: string, step: unknown): ReadonlySet<string> {
    if (!isPlainObject(step)) return NONE;
    return this.startApprovals.get(agentKey(agentName))?.get(stepSignature(step)) ?? NONE;
  }

  attributionFor(planId: string): string | undefined {
    return this.agentRuns.attributionFor(planId);
  }

  isAgentRun(planId: string | undefined | null): boolean {
    return this.agentRuns.isAgentRun(planId);
  }

  /** The session of an agent whose run goes on; made again when the page has let it go. */
  sessionOf(agentName: string): AgentSession {
    const { session } = this.sessions.touch({ name: agentName }, this.deps.now(), this.deps.settings(), (key) =>
      this.gate.hasJobFor(key),
    );
    return session;
  }

  listSessions(): SessionInfo[] {
    return this.sessions.list();
  }

  listActivity(count = 50): ActivityEntry[] {
    return this.records.listActivity(count);
  }

  /** The kill switch and a bridge stop: every pending approval denied, sessions and jobs forgotten. */
  revokeAll(): void {
    this.deps.approvals.denyAll();
    this.sessions.clear();
    this.gate.clear();
  }

  /**
   * Waits until the engine meets the condition or the time runs out; answers whether it was met.
   * A plan id that is not the current plan counts as met once its trace is held (for the
   * conditions about an end).
   */
  waitForEngine(condition: EngineCondition, timeoutMs: number, planId?: string): Promise<boolean> {
    const startStatus = this.deps.engine.getState().status;
    const met = () => {
      const state = this.deps.engine.getState();
      if (planId && state.plan?.id !== planId)
        return condition !== "approval" && condition !== "change" && this.records.trace(planId) !== undefined;
      const status = state.status;
      if (condition === "terminal") return status === "completed" || status === "failed";
      if (condition === "approval") return status === "approval_needed";
      if (condition === "change") return status !== startStatus;
      return ["completed", "failed", "approval_needed", "paused"].includes(status);
    };
    return new Promise<boolean>((resolve) => {
      if (met()) return resolve(true);
      const done = (value: boolean) => {
        this.engineWaiters.delete(check);
        this.deps.timers.clearTimeout(timer);
        resolve(value);
      };
      const check = () => {
        if (met()) done(true);
      };
      const timer = this.deps.timers.setTimeout(() => done(false), Math.max(0, timeoutMs));
      this.engineWaiters.add(check);
    });
  }

  private wakeEngineWaiters(): void {
    for (const check of [...this.engineWaiters]) check();
  }

  private activity(session: AgentSession, method: string, params: JsonObject, ok: boolean, code?: string): void {
    this.records.recordActivity({
      ts: this.deps.now(),
      agentName: session.name,
      method,
      summary: activitySummary(method, params),
      ok,
      ...(code ? { code } : {}),
    });
  }
}
