// Asks the reasoning model to explain a failure brief in plain words.

import type { FailureBrief } from "./failureBrief";
import type { RefineModel } from "./refineDeps";

export function buildExplainPrompt(brief: FailureBrief): string {
  return [
    "You are the reliability assistant inside a desktop automation app. A run just failed.",
    "Below is a machine-generated triage brief (step verdicts + causes). Explain to the user in",
    "2-4 short sentences of plain English what most likely went wrong and what to do next.",
    "Be specific to the evidence; do not invent steps that are not listed. No markdown headers.",
    "",
    ...brief.contextLines,
  ].join("\n");
}

export async function explainRunFailure(brief: FailureBrief, deps: { model: RefineModel }): Promise<string> {
  const answer = await deps.model.generateContent(buildExplainPrompt(brief), "reasoning");
  return answer.trim();
}

/** What the run-results panel shows when the explanation fails. */
export function explanationUnavailableText(message: string): string {
  return `AI explanation unavailable (${message}). The brief above is complete.`;
}
