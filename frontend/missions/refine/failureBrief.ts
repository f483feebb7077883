// Turns the verdict log of a failed run into findings, a headline, suggestions and context lines.

import type { EvaluationOutcome, VerdictLogEntry } from "../../plan/runTypes";
import { latestPerStep } from "./verdictSummary";

export type FailureCause = "anchor_drift" | "window_missing" | "navigation" | "timing" | "unknown";

export const FAILURE_CAUSE_TEXTS: Readonly<Record<FailureCause, string>> = {
  anchor_drift: "a UI element the plan expected could not be found (anchor drift)",
  window_missing: "the target window was missing or lost focus",
  navigation: "the expected page/title never appeared",
  timing: "checks timed out before the app settled",
  unknown: "an unclassified failure",
};

export type SuggestionKind =
  "dry_run_macro" | "enable_healing" | "fix_windows" | "retry_step" | "rerecord" | "review_verification";

export const SUGGESTION_LABELS: Readonly<Record<SuggestionKind, string>> = {
  dry_run_macro: "Preview (dry-run) the source macro to see which anchors still resolve",
  enable_healing: "Replay with self-healing enabled so drifted anchors re-resolve",
  fix_windows: "Re-map the mission's windows (Fix windows) and check launch hints",
  retry_step: "Retry — the page/app may simply have been slow",
  rerecord: "Re-record the failing portion — the flow may have changed",
  review_verification: "Review verification checks — some produced no evidence",
};

export interface FailureFinding {
  stepId: string;
  outcome: EvaluationOutcome;
  cause: FailureCause;
  detail: string;
}

export interface FailureBrief {
  runId: string;
  headline: string;
  findings: FailureFinding[];
  suggestions: { kind: SuggestionKind; label: string }[];
  contextLines: string[];
}

/** The fields of an action journal entry that the brief reads. */
export interface FailureBriefJournal {
  goal?: string;
  outcome: string;
  totalSteps: number;
  failedSteps: number;
  repairedSteps: number;
  events: readonly { stepId: string; success: boolean }[];
  windowsAppeared: readonly string[];
  navigations: readonly string[];
}

const NAVIGATION_CHECKS = new Set(["url_contains", "window_title_contains"]);
const ANCHOR_CHECKS = new Set(["element_appears", "element_gone", "element_value"]);
const WINDOW_CHECKS = new Set(["focus_on", "foreground_fingerprint", "no_unexpected_foreground"]);

export function classifyVerdict(entry: VerdictLogEntry): { cause: FailureCause; detail: string } {
  const failing = (entry.checks ?? []).filter((check) => !check.pass);
  const kinds = failing.map((check) => String(check.postcondition?.kind ?? ""));
  const first = failing[0];
  const detail =
    first !== undefined
      ? `${first.postcondition?.kind || "check"} — observed: ${first.observed || "(nothing)"}`
      : entry.reason || "no checks ran";
  if (kinds.some((kind) => NAVIGATION_CHECKS.has(kind))) return { cause: "navigation", detail };
  if (kinds.some((kind) => ANCHOR_CHECKS.has(kind))) return { cause: "anchor_drift", detail };
  if (kinds.some((kind) => WINDOW_CHECKS.has(kind))) return { cause: "window_missing", detail };
  if (entry.outcome === "inconclusive")
    return { cause: "timing", detail: entry.reason || "evidence was incomplete (timeout or partial capture)" };
  return { cause: "unknown", detail };
}

function findingsOf(runId: string, entries: readonly VerdictLogEntry[]): FailureFinding[] {
  const rank = (outcome: EvaluationOutcome) => (outcome === "fail" ? 0 : 1);
  return latestPerStep(entries.filter((entry) => entry.runId === runId))
    .map(({ entry }) => entry)
    .filter((entry) => entry.outcome === "fail" || entry.outcome === "inconclusive")
    .map((entry) => ({ stepId: entry.stepId, outcome: entry.outcome, ...classifyVerdict(entry) }))
    .sort((a, b) => rank(a.outcome) - rank(b.outcome) || (a.stepId < b.stepId ? -1 : a.stepId > b.stepId ? 1 : 0));
}

function suggestionsOf(findings: readonly FailureFinding[]): FailureBrief["suggestions"] {
  const causes = new Set(findings.map((finding) => finding.cause));
  const kinds: SuggestionKind[] = [];
  if (causes.has("anchor_drift")) kinds.push("dry_run_macro", "enable_healing");
  if (causes.has("window_missing")) kinds.push("fix_windows");
  if (causes.has("navigation") || causes.has("timing")) kinds.push("retry_step");
  if (causes.has("unknown") && kinds.length === 0) kinds.push("rerecord");
  if (findings.some((finding) => finding.outcome === "inconclusive")) kinds.push("review_verification");
  return kinds.map((kind) => ({ kind, label: SUGGESTION_LABELS[kind] }));
}

const MAX_STEP_LINES = 8;

export function buildFailureBrief(
  runId: string,
  entries: readonly VerdictLogEntry[],
  journal?: FailureBriefJournal | null,
): FailureBrief {
  const findings = findingsOf(runId, entries);
  if (findings.length === 0 && journal && journal.outcome === "failed" && journal.failedSteps > 0) {
    const failed = (journal.events ?? []).find((event) => !event.success);
    findings.push({
      stepId: failed?.stepId ?? "(unknown step)",
      outcome: "skipped",
      cause: "unknown",
      detail: "the step failed to execute (no verification evidence was recorded)",
    });
  }
  const n = findings.length;
  const headline =
    n === 0
      ? "No failing checks were recorded for this run."
      : `${n} step${n === 1 ? "" : "s"} went wrong — most likely ${FAILURE_CAUSE_TEXTS[findings[0].cause]}.`;

  const contextLines = [`run ${runId}${journal?.goal ? ` — goal: ${journal.goal}` : ""}`];
  if (journal) {
    contextLines.push(
      `outcome ${journal.outcome}; ${journal.failedSteps}/${journal.totalSteps} steps failed; ${journal.repairedSteps} repaired`,
    );
    const appeared = journal.windowsAppeared ?? [];
    const navigated = journal.navigations ?? [];
    if (appeared.length > 0) contextLines.push(`windows appeared: ${appeared.slice(0, 3).join(", ")}`);
    if (navigated.length > 0) contextLines.push(`navigated: ${navigated.slice(0, 3).join(", ")}`);
  }
  for (const finding of findings.slice(0, MAX_STEP_LINES)) {
    contextLines.push(`step ${finding.stepId}: ${finding.outcome} — ${finding.cause} (${finding.detail})`);
  }
  return { runId, headline, findings, suggestions: suggestionsOf(findings), contextLines };
}
