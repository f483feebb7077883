// One command: remember it, ask the model for the next single action, place a described click,
// check the action can run, then run it or hold it for the user's confirmation.

import { errorText } from "../../common/errorText";
import { isPlainObject } from "../../plan/planTypes";
import { judgeConsequence, runnabilityProblem } from "./liveActionChecks";
import { type LiveDecision, buildDecisionPrompt, readDecision } from "./liveDecision";
import { executeDecidedAction } from "./liveExecution";
import type { LiveAction, LiveHost } from "./liveHost";
import { isPasswordTarget, scrubSecret } from "./liveSecrets";
import { hasClickCoordinates, resolveSemanticClick } from "./liveSemanticClick";
import { LIVE_TEXT } from "./liveTexts";
import type { TargetIdentity } from "../../desktop/actionTargets";
import { hasActivationKey } from "../keyChords";
import { judgeFocusedKeys, judgePointClick, type TargetFinding } from "../targetJudgement";

export const COMMAND_HISTORY_LIMIT = 20;

function remember(host: LiveHost, command: string): void {
  const history = host.memory.commandHistory.filter((entry) => entry !== command);
  history.push(command);
  host.memory.commandHistory = history.slice(-COMMAND_HISTORY_LIMIT);
}

function decisionContext(host: LiveHost, command: string) {
  const session = host.session();
  const { desktop, recorder } = host.deps;
  const primary = session.primaryWindowId;
  const listed = [...desktop.getNativeWindowsSnapshot(), ...desktop.getVirtualWindows()];
  return {
    command,
    primaryWindowId: primary,
    primaryRecord: primary ? listed.find((w) => w.id === primary) : undefined,
    trackedLines: session.targetWindowIds.map((id) => {
      const details = host.windowDetails(id);
      return `- ${id}: ${details?.title ?? ""} (${details?.process ?? ""})`;
    }),
    messages: session.messages,
    navigation: session.navigationContext,
    annotations: session.annotations,
    recorderStats: recorder.getStats(),
  };
}

function stringParam(params: Record<string, unknown>, key: string): string {
  const value = params[key];
  return typeof value === "string" && value.trim() !== "" ? value.trim() : "";
}

function needsUser(host: LiveHost, text: string): void {
  host.setStatus("needs_user");
  host.post("assistant", text);
}

/** A password field takes the text masked: the recorder, the transcript and the prompts never hold it. */
async function maskForPasswordField(host: LiveHost, windowId: string, params: Record<string, unknown>) {
  try {
    await host.deps.desktop.focusWindow(windowId);
    const post = await host.deps.postState.capture(windowId);
    if (isPasswordTarget(post?.focusedElement)) params.masked = true;
  } catch {
    // Without a reading the field is taken as it looks: plain.
  }
}

/**
 * The element a click lands on (named in the params as `element`), or for keys ending in Enter or
 * Space the focused control; each judged as what it is. Nothing read at a point asks the user.
 */
async function readTarget(
  host: LiveHost,
  type: LiveAction["type"],
  windowId: string,
  params: Record<string, unknown>,
): Promise<{ anchor?: Record<string, unknown>; finding: TargetFinding | null }> {
  const { desktop } = host.deps;
  if (type === "click") {
    const hit = await desktop.elementUnderClick(windowId, params).catch(() => null);
    if (!hit) return { finding: null };
    const element = hit.element;
    if (element?.name) params.element = element.name;
    const anchor = element ? definedOnly(element) : undefined;
    return { ...(anchor ? { anchor } : {}), finding: judgePointClick(element, hit.point, "asks") };
  }
  if (type === "keys" && hasActivationKey(params.keys)) {
    const focused = await desktop.focusedElement(windowId).catch(() => null);
    return { finding: judgeFocusedKeys(params.keys, focused, "asks") };
  }
  return { finding: null };
}

function definedOnly(element: TargetIdentity): Record<string, unknown> | undefined {
  const kept = Object.fromEntries(Object.entries(element).filter(([, value]) => typeof value === "string" && value));
  return Object.keys(kept).length ? kept : undefined;
}

export async function runCommand(host: LiveHost, text: string): Promise<void> {
  const command = typeof text === "string" ? text.trim() : "";
  if (command === "") return;
  const session = host.session();
  if (session.status === "stopped") throw new Error(LIVE_TEXT.noSession);
  if (session.status === "paused") return void host.post("system", LIVE_TEXT.paused);
  if (session.status === "awaiting_confirmation") return void host.post("system", LIVE_TEXT.awaiting);
  const primary = session.primaryWindowId;
  if (!primary) return void host.post("error", LIVE_TEXT.noPrimary);

  remember(host, command);
  host.post("user", command);
  host.setStatus("thinking");
  let decision: LiveDecision;
  try {
    const reply = await host.deps.model.generateContent(
      buildDecisionPrompt(decisionContext(host, command)),
      "planning",
    );
    decision = readDecision(reply, primary);
  } catch (error) {
    if (!host.alive(session.id)) return;
    host.setStatus("needs_user");
    host.post("error", LIVE_TEXT.decideFailed(errorText(error)));
    return;
  }
  if (!host.alive(session.id)) return;
  await actOnDecision(host, decision, command);
}

async function actOnDecision(host: LiveHost, decision: LiveDecision, command: string): Promise<void> {
  const session = host.session();
  const action = decision.action;
  if (!action || action.type === "ask_user") {
    if (decision.assistantMessage) host.post("assistant", decision.assistantMessage);
    const question = action ? stringParam(action.params, "question") : "";
    return needsUser(host, question || decision.intentSummary || LIVE_TEXT.needGuidance);
  }
  const params: Record<string, unknown> = { ...action.params };
  const windowId = stringParam(params, "windowId") || decision.targetWindowId || session.primaryWindowId || "";
  if (!session.targetWindowIds.includes(windowId)) {
    if (decision.assistantMessage) host.post("assistant", decision.assistantMessage);
    return needsUser(host, LIVE_TEXT.foreignWindow(windowId));
  }
  if (action.type === "type") {
    await maskForPasswordField(host, windowId, params);
    if (!host.alive(session.id)) return;
    if (params.masked === true) decision = scrubSecret(decision, params);
  }
  if (decision.assistantMessage) host.post("assistant", decision.assistantMessage);

  let anchor: Record<string, unknown> | undefined;
  if (action.type === "click" && !hasClickCoordinates(params)) {
    const resolved = await resolveSemanticClick(host, windowId, params);
    if (!host.alive(session.id)) return;
    if (resolved) {
      params.screenX = resolved.screenX;
      params.screenY = resolved.screenY;
      anchor = resolved.anchor;
      host.post("system", LIVE_TEXT.resolved(resolved.description, resolved.via));
    }
  }
  const problem = runnabilityProblem(action.type, params);
  if (problem) return needsUser(host, problem);

  params.windowId = windowId;
  params.type = action.type;
  // What the model says it clicks is a hint; the element under the point (or the focus) decides.
  const target = await readTarget(host, action.type, windowId, params);
  if (!host.alive(session.id)) return;
  if (target.anchor) anchor = target.anchor;
  const verdict = judgeConsequence(action.type, params, anchor, decision.consequential, target.finding);
  const decided: LiveAction = {
    type: action.type,
    params,
    windowId,
    decision,
    command,
    consequential: verdict.consequential,
    category: verdict.category,
    reason: verdict.reason,
  };
  if (isPlainObject(anchor)) decided.anchor = anchor;
  if (verdict.consequential && !host.memory.alwaysAllowed.has(verdict.category)) {
    host.memory.pendingAction = decided;
    session.pendingConfirmation = { actionType: action.type, category: verdict.category, reason: verdict.reason };
    host.setStatus("awaiting_confirmation");
    host.post("assistant", LIVE_TEXT.consequential(verdict.reason));
    return;
  }
  await executeDecidedAction(host, decided);
}

export async function confirmAction(host: LiveHost): Promise<void> {
  const pending = host.memory.pendingAction;
  const session = host.session();
  if (session.status !== "awaiting_confirmation" || !pending) return;
  host.memory.pendingAction = null;
  session.pendingConfirmation = null;
  host.post("system", LIVE_TEXT.confirmed(pending.category));
  await executeDecidedAction(host, { ...pending, approved: true });
}

export function cancelAction(host: LiveHost): void {
  const pending = host.memory.pendingAction;
  const session = host.session();
  if (session.status !== "awaiting_confirmation" || !pending) return;
  host.memory.pendingAction = null;
  session.pendingConfirmation = null;
  host.setStatus("idle");
  host.post("system", LIVE_TEXT.cancelled(pending.type, pending.category));
}
