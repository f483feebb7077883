// One finished run as a human-readable journal entry: the steps worth telling, the windows that
// came and went, where it navigated, how much it typed (never what), and what was consequential.

import { hasSecretText, navigationUrl } from "../../desktop/actionParams";
import { canonicalStepAction } from "../../plan/actionVocabulary";
import { classifyConsequence } from "../../plan/consequenceClassifier";
import { type JsonObject, isPlainObject, isText } from "../../plan/planTypes";
import type { CaptureStats, RunTrace, TraceStep } from "../../plan/run";

export interface JournalEvent {
  stepId: string;
  phaseId: string;
  action: string;
  summary: string;
  success: boolean;
  repaired: boolean;
  appeared: string[];
  disappeared: string[];
  consequential: boolean;
}

export interface JournalEntry {
  id: string;
  runId: string;
  planId: string;
  goal?: string;
  startedAt: number;
  finishedAt: number;
  outcome: RunTrace["outcome"];
  totalSteps: number;
  failedSteps: number;
  repairedSteps: number;
  events: JournalEvent[];
  windowsAppeared: string[];
  windowsDisappeared: string[];
  navigations: string[];
  typedChars: number;
  consequentialSteps: number;
  captureStats: CaptureStats;
  source?: "agent";
  agentName?: string;
}

export interface FoldContext {
  runId?: string;
  goal?: string;
  agentName?: string;
}

/** The first of url, href, target, command that is a non-blank text, trimmed. */
function targetOf(params: JsonObject): string | undefined {
  const key = ["url", "href", "target", "command"].find((name) => isText(params[name]));
  return key === undefined ? undefined : (params[key] as string).trim();
}

/**
 * Where a navigate step went: the address the page loaded from (the drivers mend a lost colon, so
 * "https//x" loaded as "https://x"), else the step's first target text.
 */
const navigationTarget = (params: JsonObject): string | undefined => navigationUrl(params) ?? targetOf(params);

function executionSuffix(step: TraceStep): string {
  const execution = step.execution;
  if (execution?.driverId === "host-bridge") return " [host bridge]";
  if (execution?.scope !== "environment") return "";
  return execution.foregroundTakeover ? " [workspace → foreground]" : " [workspace]";
}

function keysText(value: unknown): string {
  if (isText(value)) return value.trim();
  return Array.isArray(value) ? value.filter(isText).join("+") : "";
}

function actionText(step: TraceStep, action: string, params: JsonObject): string {
  const windowId = isText(step.resolvedWindowId)
    ? step.resolvedWindowId
    : isText(params.windowId)
      ? params.windowId
      : undefined;
  const inWindow = windowId === undefined ? "" : ` in ${windowId}`;
  switch (action) {
    case "host_bridge": {
      const capability = isText(params.capability) ? params.capability.replace(/_/g, " ") : "host bridge";
      const resource = isText(params.resourceId) ? params.resourceId : isText(params.path) ? params.path : undefined;
      const verb = step.success ? "used" : "was refused";
      return `${verb} host access: ${capability}${resource === undefined ? "" : ` → ${resource}`}${inWindow}`;
    }
    case "click": {
      const anchor = isPlainObject(step.elementAnchor) ? step.elementAnchor : {};
      const name = isText(anchor.name) ? anchor.name : isText(anchor.automationId) ? anchor.automationId : undefined;
      return `${name === undefined ? "clicked" : `clicked "${name}"`}${inWindow}`;
    }
    case "type":
      if (hasSecretText(params)) return `typed a masked secret${inWindow} (redacted)`;
      return `typed ${typeof params.text === "string" ? params.text.length : 0} chars${inWindow}`;
    case "keys":
      return `pressed ${keysText(params.keys) || "keys"}${inWindow}`;
    case "navigate": {
      const target = navigationTarget(params);
      return target === undefined ? `navigated${inWindow}` : `navigated to ${target}`;
    }
    case "scroll":
      return `scrolled${inWindow}`;
    case "focus":
      return `focused${inWindow}`;
    case "wait":
      return "waited";
    case "wait_for":
      return "waited for a condition";
    default:
      return `${action}${inWindow}`;
  }
}

const fingerprints = (windows: readonly { fingerprint?: unknown }[] | undefined): string[] =>
  (windows ?? []).map((w) => w.fingerprint).filter(isText);

function addDistinct(list: string[], items: readonly string[]): void {
  for (const item of items) if (!list.includes(item)) list.push(item);
}

export function foldTraceIntoJournalEntry(trace: RunTrace, context: FoldContext = {}): JournalEntry {
  const entry: JournalEntry = {
    id: `jrn_${trace.planId}_${trace.finishedAt}`,
    runId: isText(context.runId) ? context.runId : `run_${trace.planId}_${trace.startedAt}`,
    planId: trace.planId,
    startedAt: trace.startedAt,
    finishedAt: trace.finishedAt,
    outcome: trace.outcome,
    totalSteps: trace.steps.length,
    failedSteps: trace.steps.filter((step) => !step.success).length,
    repairedSteps: trace.steps.filter((step) => step.repaired === true).length,
    events: [],
    windowsAppeared: [],
    windowsDisappeared: [],
    navigations: [],
    typedChars: 0,
    consequentialSteps: 0,
    captureStats: trace.captureStats,
  };
  if (context.goal !== undefined) entry.goal = context.goal;
  if (isText(context.agentName)) {
    entry.source = "agent";
    entry.agentName = context.agentName;
  }

  for (const step of trace.steps) {
    const params = isPlainObject(step.runtimeParams) ? step.runtimeParams : {};
    const action = canonicalStepAction(step.action);
    const appeared = fingerprints(step.postState?.appeared);
    const disappeared = fingerprints(step.postState?.disappeared);
    addDistinct(entry.windowsAppeared, appeared);
    addDistinct(entry.windowsDisappeared, disappeared);

    const target = action === "navigate" ? navigationTarget(params) : undefined;
    if (target !== undefined) entry.navigations.push(target);
    if (action === "type" && !hasSecretText(params) && typeof params.text === "string")
      entry.typedChars += params.text.length;
    const consequential = classifyConsequence({
      actionType: action,
      params,
      ...(isPlainObject(step.elementAnchor) ? { elementAnchor: step.elementAnchor } : {}),
    }).consequential;
    if (consequential) entry.consequentialSteps += 1;

    const repaired = step.repaired === true;
    const told =
      appeared.length > 0 ||
      disappeared.length > 0 ||
      action === "navigate" ||
      action === "type" ||
      consequential ||
      !step.success ||
      repaired;
    if (!told) continue;
    entry.events.push({
      stepId: step.stepId,
      phaseId: step.phaseId,
      action,
      summary: actionText(step, action, params) + executionSuffix(step),
      success: step.success,
      repaired,
      appeared,
      disappeared,
      consequential,
    });
  }
  return entry;
}
