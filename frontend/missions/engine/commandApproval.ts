// Shell, exec and code steps run program text on the user's computer. Each one waits for the user,
// who sees the exact text and approves it once; nothing captured can ever become part of it.

import { isCommandStep } from "../../plan/actionVocabulary";
import type { JsonObject, MissionStep } from "../../plan/planTypes";
import type { PendingCommand, StepOutcome } from "../../plan/runTypes";
import { policyFailure, type StepContext } from "./stepContext";

/** The params that hold program text, the host's own first: this is what would run. */
export const COMMAND_TEXT_KEYS = ["command", "shell", "code", "script"] as const;

export function commandTextOf(params: JsonObject): string {
  const text = COMMAND_TEXT_KEYS.map((key) => params[key]).find((value) => typeof value === "string");
  return typeof text === "string" ? text : "";
}

/** The key a placeholder reads: the text inside the braces up to the first "." or "|", trimmed. */
export function placeholderKey(placeholder: string): string {
  const inner = placeholder.replace(/^\{\{/, "").replace(/\}\}$/, "");
  return inner.split(/[.|]/)[0].trim();
}

const PLACEHOLDER_IN_TEXT = /\{\{[^{}]*\}\}/g;

function placeholderKeysIn(params: JsonObject): string[] {
  const keys: string[] = [];
  for (const key of COMMAND_TEXT_KEYS) {
    const value = params[key];
    if (typeof value !== "string") continue;
    for (const match of value.matchAll(PLACEHOLDER_IN_TEXT)) {
      const name = placeholderKey(match[0]);
      if (!keys.includes(name)) keys.push(name);
    }
  }
  return keys;
}

export function pendingCommandOf(step: MissionStep): PendingCommand {
  return { stepId: step.id, action: step.action, command: commandTextOf(step.params) };
}

/**
 * Null to go on with the dispatch (the user approved exactly this text, once); else a refusal, or
 * an outcome that asks the engine to pause for the user.
 */
export function commandGate(context: StepContext, step: MissionStep): StepOutcome | null {
  if (!isCommandStep(step.action, step.params)) return null;
  const refuse = (message: string) => {
    context.log(`  → ${message}`);
    return policyFailure(message);
  };
  const keys = placeholderKeysIn(step.params);
  if (keys.length > 0)
    return refuse(`command_placeholder_refused: ${step.id} would build its command from {{${keys.join(", ")}}}`);
  if (context.inForEach) return refuse(`command_needs_approval: ${step.id} runs a command inside a forEach phase`);
  const command = commandTextOf(step.params);
  if (context.hooks.takeCommandApproval(step.id, command)) return null;
  return { success: false, attempts: 0, failureReason: "policy", lastMessage: command, pause: "shell_command" };
}

/** Program text is kept exactly as the plan wrote it in every per-attempt copy. */
export function keepCommandText(template: JsonObject, filled: JsonObject, action: string): JsonObject {
  if (!isCommandStep(action, template)) return filled;
  const copy = { ...filled };
  for (const key of COMMAND_TEXT_KEYS) if (key in template) copy[key] = template[key];
  return copy;
}
