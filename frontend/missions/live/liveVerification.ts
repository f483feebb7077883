// Checking an executed action: UI Automation post-conditions harvested from the screen it left
// (with a verdict-log entry for each), and on request a vision check of the expected state.

import { errorText } from "../../common/errorText";
import { isPlainObject } from "../../plan/planTypes";
import type { JsonObject, MissionStep, StepVerifySpec } from "../../plan/planTypes";
import type { PostState } from "../../plan/postState";
import type { EvaluationCheck, EvaluationOutcome } from "../../plan/verdicts";
import { parseLlmJson } from "../../models/parseLlmJson";
import { evaluatePostconditions } from "../engine/verification/postconditions";
import { verifySpecFromPostState } from "../skills/postStateChecks";
import type { LiveAction, LiveHost } from "./liveHost";
import { captureWindow, keepObservation } from "./liveObserve";
import { LIVE_TEXT } from "./liveTexts";
import type { LiveVerdict } from "./liveTypes";

export const SCREEN_VERIFICATION_LABEL = "screenVerification";
const REASON_LIMIT = 160;

export interface AutomationOutcome {
  outcome: EvaluationOutcome;
  verdict: LiveVerdict;
  spec: StepVerifySpec | null;
  checks: EvaluationCheck[];
}

const SKIPPED: AutomationOutcome = { outcome: "skipped", verdict: "unverifiable", spec: null, checks: [] };

const verdictOf = (outcome: EvaluationOutcome): LiveVerdict =>
  outcome === "pass" ? "verified" : outcome === "fail" ? "failed" : "unverifiable";

/** The target and focused elements that can be found again, each once. */
function identities(post: PostState) {
  const seen = new Set<string>();
  const out: { automationId?: string; name?: string; controlType?: string; frameworkId?: string }[] = [];
  for (const identity of [post.targetElement?.identity, post.focusedElement?.identity]) {
    if (!identity || !(identity.automationId || identity.name)) continue;
    const key = JSON.stringify([identity.automationId, identity.name, identity.controlType]);
    if (seen.has(key)) continue;
    seen.add(key);
    out.push({
      automationId: identity.automationId ?? undefined,
      name: identity.name ?? undefined,
      controlType: identity.controlType ?? undefined,
      frameworkId: identity.frameworkId ?? undefined,
    });
  }
  return out;
}

function teachWorld(host: LiveHost, windowId: string, post: PostState): void {
  try {
    const location = host.deps.world.findLocationByLastNativeWindowId(windowId);
    const elements = identities(post);
    if (location && elements.length > 0) host.deps.world.recordLocationElements(location.id, elements);
  } catch {
    // The world model learns when it can; the session goes on either way.
  }
}

async function evaluate(
  host: LiveHost,
  action: LiveAction,
): Promise<{ result: AutomationOutcome; post: PostState | null }> {
  try {
    const post = await host.deps.postState.capture(action.windowId);
    if (!post) return { result: SKIPPED, post };
    const step: MissionStep = { id: "live", action: action.type, params: action.params as JsonObject };
    const spec = verifySpecFromPostState(step, post);
    if (!spec) return { result: SKIPPED, post };
    const anchor = isPlainObject(action.anchor) ? (action.anchor as JsonObject) : null;
    const evaluation = evaluatePostconditions(spec.postconditions, post, anchor);
    const outcome = evaluation.outcome;
    return { result: { outcome, verdict: verdictOf(outcome), spec, checks: evaluation.checks }, post };
  } catch {
    return { result: SKIPPED, post: null };
  }
}

/** The verdict of the post-conditions, logged and remembered for the step the recorder made of it. */
export async function verifyByAutomation(
  host: LiveHost,
  action: LiveAction,
  recorderSeqBefore: number,
): Promise<AutomationOutcome> {
  const monotonic = host.deps.monotonicNow ?? host.deps.clock.now;
  const startedAt = monotonic();
  const { result, post } = await evaluate(host, action);
  const elapsed = Math.max(0, Math.round(monotonic() - startedAt));
  const session = host.session();
  try {
    host.deps.verdictLog.append({
      runId: `live_${session.id}`,
      planOrSkillId: session.id,
      stepId: `live_${host.memory.actionCounter}`,
      tierUsed: result.spec?.tier ?? "auto",
      checks: result.checks,
      outcome: result.outcome,
      polledMs: elapsed,
      latencyMs: elapsed,
      escalatedToVision: false,
      ts: host.now(),
    });
  } catch {
    // The verdict log never interrupts the session.
  }
  const last = host.deps.recorder.getStats().lastStep;
  if (last && last.seq > recorderSeqBefore && last.stepOrigin !== "os") {
    if (result.spec) host.memory.verifyBySeq.set(last.seq, result.spec);
    host.memory.verdictBySeq.set(last.seq, result.verdict);
    if (action.approved) host.memory.approvalSeqs.add(last.seq);
  }
  if (post) teachWorld(host, action.windowId, post);
  return result;
}

export interface ScreenVerification {
  match: boolean;
  confidence: number;
  actualState: string;
  suggestedAdaptation: string;
}

const SCREEN_SCHEMA = {
  type: "object",
  properties: {
    matches: { type: "boolean" },
    confidence: { type: "number" },
    actualState: { type: "string" },
    discrepancies: { type: "array", items: { type: "string" } },
  },
  required: ["matches", "confidence", "actualState"],
};

/** The vision model's comparison of a screenshot with the expected state; throws on a model error. */
export async function verifyScreen(
  host: LiveHost,
  screenshot: string | null,
  expected: string,
  prompt: string,
): Promise<ScreenVerification> {
  if (!screenshot)
    return {
      match: false,
      confidence: 0,
      actualState: LIVE_TEXT.verifierNoImageState,
      suggestedAdaptation: LIVE_TEXT.verifierNoImageAdaptation,
    };
  const text = [
    "You are verifying the current screen state of a desktop application.",
    `Expected state: ${JSON.stringify(expected)}`,
    `Verification Prompt: ${JSON.stringify(prompt)}`,
  ].join("\n");
  const reply = await host.deps.model.generateContent(text, "vision", {
    imageBase64: screenshot,
    schema: SCREEN_SCHEMA,
  });
  const value = parseLlmJson(reply, SCREEN_VERIFICATION_LABEL);
  if (!isPlainObject(value)) throw new Error("The screen verifier answered no object.");
  const discrepancies = Array.isArray(value.discrepancies)
    ? value.discrepancies.filter((d) => typeof d === "string")
    : [];
  return {
    match: value.matches === true,
    confidence: typeof value.confidence === "number" && Number.isFinite(value.confidence) ? value.confidence : 0,
    actualState: typeof value.actualState === "string" ? value.actualState : "",
    suggestedAdaptation: discrepancies.join(", "),
  };
}

const percent = (confidence: number) => Math.round(confidence * 100);

/** A vision check of the expected state, falling back on the post-conditions when none can be made. */
export async function verifyVisually(host: LiveHost, action: LiveAction, automation: AutomationOutcome): Promise<void> {
  const session = host.session();
  const expected = action.decision.expectedState || LIVE_TEXT.defaultExpected(action.type);
  const screenshot = await captureWindow(host, action.windowId);
  let reason: string = LIVE_TEXT.noScreenshotReason;
  let check: ScreenVerification | null = null;
  if (screenshot) {
    try {
      check = await verifyScreen(host, screenshot, expected, LIVE_TEXT.verifyPrompt);
    } catch (error) {
      reason = errorText(error).slice(0, REASON_LIMIT);
    }
  }
  if (!host.alive(session.id)) return;
  if (!check) {
    if (automation.outcome === "pass") {
      host.post("verification", LIVE_TEXT.verifiedByUia(reason));
      host.setStatus("idle");
    } else {
      host.post("verification", LIVE_TEXT.visualUnavailable(reason));
      host.setStatus("needs_user");
    }
    return;
  }
  const shown = percent(check.confidence);
  const text = check.match
    ? LIVE_TEXT.verified(check.actualState || expected, shown)
    : LIVE_TEXT.uncertain(check.actualState || check.suggestedAdaptation || "screen did not match expectation", shown);
  keepObservation(host, action.windowId, text, screenshot);
  host.post("verification", text);
  host.setStatus(check.match ? "idle" : "needs_user");
}
