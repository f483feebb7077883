// Rewrites a draft goal before it is compiled, keeping what the user asked for.

import { unwrapPlainAnswer } from "./promptContext";
import type { RefineModel } from "./refineDeps";

export const GOAL_LIMIT = 600;

export function buildRefineGoalPrompt(draft: string): string {
  return [
    "You are refining a desktop-automation mission goal so a downstream planner can produce concrete steps.",
    "",
    "Draft goal:",
    '"""',
    draft,
    '"""',
    "",
    "Rewrite it as a goal that is:",
    "- Specific and actionable: name the apps, websites, or windows the user is using if they hint at them, and the success criterion if implied.",
    `- A single self-contained sentence or short paragraph (under ${GOAL_LIMIT} characters).`,
    "- Faithful to the user's original intent — do NOT add new objectives, do NOT remove constraints, do NOT change the apps the user mentioned.",
    "- Active voice, second person or imperative.",
    "",
    "Output ONLY the refined goal as plain text. No preamble. No quotes. No markdown. No commentary.",
    "",
    "Refined goal:",
  ].join("\n");
}

/** The refined goal; the draft itself when the model answers nothing usable. */
export async function refineGoal(draft: string, deps: { model: RefineModel }): Promise<string> {
  if (draft.trim() === "") throw new Error("Add a draft goal first.");
  const answer = await deps.model.generateContent(buildRefineGoalPrompt(draft.trim()), "planning");
  let goal = unwrapPlainAnswer(unwrapPlainAnswer(answer).replace(/^refined goal:/i, ""));
  if (goal.length > GOAL_LIMIT) goal = goal.slice(0, GOAL_LIMIT).trim();
  return goal === "" ? draft : goal;
}
