// Rewriting a rough Live Mode command into one specific next command, faithful to what was asked.

import type { LiveModel } from "./livePorts";

export const REFINED_COMMAND_LIMIT = 220;
export const BLANK_COMMAND_ERROR = "Add a live command first.";

export function refinePrompt(text: string, targetLabel?: string | null): string {
  return [
    "You are refining a single Live Mode desktop command for an AI that acts one step at a time.",
    '"""',
    text,
    '"""',
    ...(targetLabel ? [`Current target window: ${targetLabel}`] : []),
    "- One immediate command, not a full mission plan.",
    "- Specific about the UI target or expected outcome when the user hinted at it.",
    "- Faithful to the original command; do not add new tasks.",
    "- Under 220 characters.",
    "Output ONLY the improved command as plain text. No markdown. No quotes.",
    "Improved command:",
  ].join("\n");
}

/** The model's answer without its label and wrapping; the original when nothing is left. */
export function cleanRefinedCommand(answer: unknown, original: string): string {
  let text = typeof answer === "string" ? answer.trim() : "";
  text = text.replace(/^improved command:\s*/i, "");
  text = text.replace(/^[\s"'`“”‘’]+|[\s"'`“”‘’]+$/g, "");
  if (text.length > REFINED_COMMAND_LIMIT) text = text.slice(0, REFINED_COMMAND_LIMIT).trimEnd();
  return text === "" ? original : text;
}

/** Throws the blank-command text for an empty command; a model error reaches the caller. */
export async function refineLiveCommand(
  text: string,
  { targetLabel }: { targetLabel?: string | null },
  deps: { model: LiveModel },
): Promise<string> {
  const original = typeof text === "string" ? text.trim() : "";
  if (original === "") throw new Error(BLANK_COMMAND_ERROR);
  const answer = await deps.model.generateContent(refinePrompt(original, targetLabel), "planning");
  return cleanRefinedCommand(answer, original);
}
