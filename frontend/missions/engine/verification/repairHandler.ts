// The built-in self-repair: one model call that proposes a minimal fix for the single step that
// failed. The reply is untrusted: only an action text, a params object and a positive wait are
// taken from it, engine-only params are dropped, and the engine re-checks what it would run.

import type { GenerateOptions, LlmTask } from "../../../models/llmService";
import { withoutEngineOnlyParams } from "../../../plan/engineOnlyParams";
import { isFiniteNumber, isPlainObject, isText } from "../../../plan/planTypes";
import type { RepairAnswer, RepairHandler, RepairRequest } from "../../../plan/verdicts";
import type { TraceStep } from "../../../plan/run";

export const REPAIR_MATRIX_MAX_CHARS = 1600;
export const REPAIR_TRACE_ENTRIES = 6;
export const REPAIR_WINDOW_LINES = 12;
export const REPAIR_WINDOW_LINE_MAX_CHARS = 160;
export const REPAIR_TIMEOUT_MS = 120000;
export const REPAIR_PARSE_LABEL = "mission.repair";
export const DEFAULT_REPAIR_NOTE = "mission self-repair";

export const REPAIR_SCHEMA = {
  type: "object",
  properties: {
    canRepair: { type: "boolean" },
    action: { type: "string" },
    params: { type: "object" },
    waitMsBefore: { type: "number" },
    note: { type: "string" },
  },
  required: ["canRepair", "note"],
};

export interface LiveNativeWindow {
  id: string;
  process_name: string;
  title: string;
}

export interface RepairContext {
  /** The desktop world-matrix summary, at most 1600 characters; empty when there is none. */
  matrix: string;
  windows: readonly LiveNativeWindow[];
}

export interface BuiltInRepairDeps {
  generate(prompt: string, task: LlmTask, options: GenerateOptions): Promise<string>;
  parse(text: string, label: string): unknown;
  worldMatrix(maxChars: number): string;
  liveNativeWindows(): Promise<LiveNativeWindow[]>;
}

function traceLine(entry: TraceStep): string {
  const verdict = entry.verification?.verdict ? `, ${entry.verification.verdict}` : "";
  return `${entry.stepId} ${entry.action} → ${entry.success ? "ok" : "FAILED"} (${entry.attempts} attempt(s)${verdict})`;
}

export function buildRepairPrompt(request: RepairRequest, context: RepairContext): string {
  const { phase, step, verificationDelta: delta } = request;
  const trace = request.recentTrace.slice(-REPAIR_TRACE_ENTRIES).map(traceLine);
  const windows = context.windows
    .slice(0, REPAIR_WINDOW_LINES)
    .map((w) => `${w.id} — ${w.process_name}: ${w.title}`.slice(0, REPAIR_WINDOW_LINE_MAX_CHARS));
  const lines = [
    "A step in a desktop automation mission just failed. Repair ONLY this single step.",
    "Do not re-plan the workflow. Return a minimal fix: a corrected target window (params.windowId),",
    "corrected coordinates/text/url, an alternate action, and/or a short wait before retry.",
    "If you cannot confidently repair it, set canRepair=false.",
    "",
    `Mission goal: ${request.plan.goal}`,
    `Phase: ${phase.label} (target: ${phase.targetApplication?.value || "?"})`,
    `Failure reason: ${request.failureReason}`,
    `Engine message: ${request.lastMessage || "(none)"}`,
  ];
  if (delta)
    lines.push(
      "",
      "VERIFICATION DRIFT — the step ran but its post-condition FAILED. This is the real problem:",
      'the action "succeeded" yet the expected success-state is not present (a modal intercepted',
      "the click, validation rejected the input, or navigation landed on the wrong state).",
      `Expected (must hold after the action): ${JSON.stringify(delta.appearedAfter ?? delta.expectAnchor ?? {})}`,
      `Expectation: ${delta.expect || "visible"}; current verdict: ${delta.verdict}`,
    );
  lines.push(
    "",
    "Failing step (current):",
    JSON.stringify({ action: step.action, params: step.params }, null, 2),
    "",
    "Run so far (most recent steps):",
    ...(trace.length ? trace : ["(no steps executed yet)"]),
    "",
    context.matrix || "[DESKTOP_WORLD_MATRIX] (empty)",
    "",
    "Live native windows (authoritative for current HWNDs):",
    ...(windows.length ? windows : ["(no live native windows)"]),
  );
  return lines.join("\n");
}

/** The repair a parsed model reply proposes, or null when it declines or proposes nothing usable. */
export function readRepairReply(reply: unknown, defaultNote: string = DEFAULT_REPAIR_NOTE): RepairAnswer | null {
  if (!isPlainObject(reply) || reply.canRepair !== true) return null;
  const answer: RepairAnswer = { note: isText(reply.note) ? reply.note.trim() : defaultNote };
  if (isText(reply.action)) answer.repairedAction = reply.action.trim();
  if (isPlainObject(reply.params)) answer.repairedParams = withoutEngineOnlyParams(reply.params);
  if (isFiniteNumber(reply.waitMsBefore) && reply.waitMsBefore > 0) answer.insertWaitMsBefore = reply.waitMsBefore;
  const proposes = answer.repairedAction !== undefined || answer.repairedParams !== undefined;
  return proposes || answer.insertWaitMsBefore !== undefined ? answer : null;
}

export function createBuiltInRepairHandler(deps: BuiltInRepairDeps): RepairHandler {
  return async (request) => {
    try {
      const windows = await deps.liveNativeWindows().catch(() => []);
      const matrix = deps.worldMatrix(REPAIR_MATRIX_MAX_CHARS).slice(0, REPAIR_MATRIX_MAX_CHARS);
      const prompt = buildRepairPrompt(request, { matrix, windows });
      const reply = await deps.generate(prompt, "planning", {
        schema: REPAIR_SCHEMA,
        timeoutMs: REPAIR_TIMEOUT_MS,
        maxRetries: 0,
      });
      return readRepairReply(deps.parse(reply, REPAIR_PARSE_LABEL));
    } catch {
      return null;
    }
  };
}
