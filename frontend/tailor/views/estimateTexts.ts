// The estimate dialog's lines, built from the analysis's estimate.

import type { AnalysisProgress } from "../analysis/analysisTypes";
import type { SynthesisEstimate } from "../synthesis/estimate";

const number = (value: number) => value.toLocaleString("en-US");

export function estimateLines(estimate: SynthesisEstimate): string[] {
  const lines = [
    `${number(estimate.documents)} document(s) · ${number(estimate.chunks)} chunk(s) · ~${number(estimate.estimatedTokens)} tokens · ${estimate.model}`,
  ];
  if (estimate.alreadyMapped > 0)
    lines.push(`${number(estimate.alreadyMapped)} document(s) already carry a current extract and cost nothing`);
  if (estimate.localOnlyExcluded > 0)
    lines.push(
      `${number(estimate.localOnlyExcluded)} local-only document(s) get the deterministic pass only (lower quality) because a cloud model is selected`,
    );
  return lines;
}

export const overBudgetLine = (estimate: SynthesisEstimate) =>
  `This exceeds the Tailor budget of ${number(estimate.budgetTokens)} tokens (Settings → Models → Tailor).`;

export function analysisEndNotice(progress: AnalysisProgress): string {
  return `${progress.phase === "cancelled" ? "Analysis cancelled — " : "Analysis complete — "}${progress.note ?? ""}`;
}
