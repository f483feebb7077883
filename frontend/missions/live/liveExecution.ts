// Running a decided action on the desktop, then verifying it, explaining a failure, and maybe
// asking a guided question about it.

import { errorText } from "../../common/errorText";
import { PROCEED, type DispatchGate } from "../../desktop/dispatchGate";
import type { ActionResult } from "../../desktop/nativeActions";
import { describeInput, judgeInput } from "../targetJudgement";
import { cutLiveText } from "./liveDecision";
import { maybeAskGuidedQuestion } from "./liveGuidedCapture";
import type { LiveAction, LiveHost } from "./liveHost";
import { captureWindow, keepObservation } from "./liveObserve";
import { shownParams } from "./liveSecrets";
import { LIVE_TEXT } from "./liveTexts";
import { verifyByAutomation, verifyVisually } from "./liveVerification";

export const PARAMS_TEXT_LIMIT = 360;

/** The params as the transcript shows them, a long text cut with "…". */
export function paramsText(params: Record<string, unknown>): string {
  return cutLiveText(JSON.stringify(shownParams(params)), PARAMS_TEXT_LIMIT);
}

/** The params as a prompt sends them back: each text cut as the decision's own texts are. */
function promptParams(params: Record<string, unknown>): string {
  const shown = shownParams(params);
  return JSON.stringify(
    Object.fromEntries(
      Object.entries(shown).map(([key, value]) => [key, typeof value === "string" ? cutLiveText(value) : value]),
    ),
  );
}

/**
 * What the action presses is judged again as the dispatch reaches it (a chord can move the focus,
 * a typed line break presses a button): anything consequential beyond what the user confirmed for
 * this action, or always allows, stops it there.
 */
export function liveDispatchGate(host: LiveHost, action: LiveAction): DispatchGate {
  return async (input) => {
    const finding = judgeInput(input, "asks");
    if (!finding) return PROCEED;
    if (action.approved && action.consequential && finding.category === action.category) return PROCEED;
    if (host.memory.alwaysAllowed.has(finding.category)) return PROCEED;
    return { proceed: false, message: LIVE_TEXT.stoppedBefore(describeInput(input), finding.reason) };
  };
}

async function run(host: LiveHost, action: LiveAction): Promise<ActionResult> {
  try {
    // The desktop service adds what it learns (the element clicked) to the params it is handed.
    return await host.deps.desktop.executeAction(
      action.type,
      { ...action.params },
      { kind: "live", gate: liveDispatchGate(host, action) },
    );
  } catch (error) {
    return { success: false, message: errorText(error), timestamp: host.now() };
  }
}

function failurePrompt(action: LiveAction, failure: string): string {
  return [
    "A live desktop action failed.",
    `User command: ${action.command}`,
    `Failed action: ${action.type}`,
    `Params: ${promptParams(action.params)}`,
    `Failure: ${failure}`,
    "Look at the screenshot and explain:",
    "- what likely happened",
    "- what the user should do next",
    "- whether a safer next action is obvious",
    "Keep it concise.",
  ].join("\n");
}

export async function explainFailure(host: LiveHost, action: LiveAction, message: string): Promise<void> {
  const session = host.session();
  host.setStatus("verifying");
  const failure = message || "unknown failure";
  const screenshot = await captureWindow(host, action.windowId);
  let text = LIVE_TEXT.actionFailedPlain(failure);
  if (screenshot) {
    try {
      const answer = await host.deps.model.generateContent(failurePrompt(action, failure), "vision", {
        imageBase64: screenshot,
      });
      if (answer.trim() !== "") text = answer.trim();
    } catch {
      // The plain failure text stands.
    }
  }
  if (!host.alive(session.id)) return;
  keepObservation(host, action.windowId, text, screenshot);
  host.post("assistant", text);
  host.setStatus("needs_user");
}

export async function executeDecidedAction(host: LiveHost, action: LiveAction): Promise<void> {
  const session = host.session();
  host.setStatus("acting");
  const seqBefore = host.deps.recorder.getStats().lastStep?.seq ?? 0;
  try {
    await host.deps.postState.snapshotPreStep();
  } catch {
    // Verification then sees no appeared or vanished windows.
  }
  host.memory.actionCounter += 1;
  const shown = paramsText(action.params);
  const result = await run(host, action);
  if (!host.alive(session.id)) return;
  if (!result.success) {
    const message = result.message ?? "";
    host.post("error", LIVE_TEXT.actionFailed(action.type, shown, message || "failed"));
    await explainFailure(host, action, message);
    return;
  }
  // Only an action that ran counts as the window's first.
  const firstInWindow = !host.memory.actedWindows.has(action.windowId);
  host.memory.actedWindows.add(action.windowId);
  const posted = host.post("action", LIVE_TEXT.actionOk(action.type, shown));
  host.setStatus("verifying");
  const automation = await verifyByAutomation(host, action, seqBefore);
  if (!host.alive(session.id)) return;
  const message = session.messages.find((m) => m.id === posted.id);
  if (message) message.verdict = automation.verdict;
  host.changed();
  if (action.decision.verifyAfter || action.decision.expectedState) {
    await verifyVisually(host, action, automation);
  } else if (automation.outcome === "fail") {
    host.post("verification", LIVE_TEXT.headsUp);
    host.setStatus("needs_user");
  } else {
    host.setStatus("idle");
  }
  if (!host.alive(session.id)) return;
  await maybeAskGuidedQuestion(host, action, { firstInWindow, recorderSeqBefore: seqBefore });
}
