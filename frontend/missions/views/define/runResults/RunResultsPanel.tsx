import { ChevronDown, ChevronRight, CircleCheck, CircleMinus, CircleQuestionMark, CircleX, Eye } from "lucide-react";
import { useState } from "react";
import type { VerdictLogEntry } from "../../../../plan/verdicts";
import { VERDICT_LOG_MAX_ENTRIES } from "../../../records/verdictLogService";
import type { VerificationEnforcement } from "../../../../settings/settingsRecord";
import { useService } from "../../../../ui/useService";
import { OUTCOME_ORDER, type RunResultRow, checkParts, runResults } from "./runResults";

export const SHADOW_NOTE =
  "Shadow mode: failed checks are logged but do not stop the run. Enable enforcement in Settings once verification looks stable.";
export const OFF_NOTE = "Verification is off — no postconditions were evaluated for this run.";
export const CAPACITY_NOTE = `The verdict log is at capacity (${VERDICT_LOG_MAX_ENTRIES}); the oldest verdicts of a long session may have been trimmed.`;
export const NO_VERDICTS_TEXT =
  "No verification verdicts were recorded for this run. The plan's steps may have no postconditions, or verification policy is off.";
export const NO_CHECKS_TEXT = "No individual checks recorded.";

export interface VerdictSource {
  list(): VerdictLogEntry[];
  subscribe(listener: () => void): () => void;
}

export interface RunResultsPanelProps {
  runId: string;
  verdicts: VerdictSource;
  enforcement: VerificationEnforcement;
  /** The run ended in failure. */
  runFailed?: boolean;
  /** Builds the failure brief; the button is shown only with it. */
  explain?: (runId: string) => void;
  /** Downloads the run report; the button is shown only with it. */
  exportReport?: (runId: string) => void;
  /** The line an action left (the saved report), while it shows. */
  notice?: string | null;
}

const ICONS = {
  pass: <CircleCheck aria-label="pass" className="h-3.5 w-3.5 text-emerald-400" />,
  fail: <CircleX aria-label="fail" className="h-3.5 w-3.5 text-red-400" />,
  inconclusive: <CircleQuestionMark aria-label="inconclusive" className="h-3.5 w-3.5 text-amber-400" />,
  skipped: <CircleMinus aria-label="skipped" className="h-3.5 w-3.5 text-zinc-500" />,
};

function iconOf(outcome: string) {
  return Object.hasOwn(ICONS, outcome) ? ICONS[outcome as keyof typeof ICONS] : ICONS.skipped;
}

function ResultRow({ row }: { row: RunResultRow }) {
  const [open, setOpen] = useState(false);
  const { latest } = row;
  const checks = Array.isArray(latest.checks) ? latest.checks : [];
  return (
    <li className="rounded border border-zinc-800">
      <button
        type="button"
        className="flex w-full items-center gap-2 px-2 py-1 text-left"
        aria-expanded={open}
        onClick={() => setOpen(!open)}
      >
        {iconOf(latest.outcome)}
        <span className="font-mono">{latest.stepId}</span>
        {latest.escalatedToVision === true && <Eye aria-label="vision" className="h-3 w-3 text-sky-400" />}
        {row.count > 1 && <span className="text-zinc-500">×{row.count}</span>}
        <span className="ml-auto text-zinc-400">
          {`${latest.outcome} · ${latest.tierUsed} · ${latest.latencyMs}ms`}
        </span>
      </button>
      {open && (
        <div className="border-t border-zinc-800 px-2 py-1 text-zinc-400">
          {typeof latest.reason === "string" && latest.reason && <p>{latest.reason}</p>}
          {checks.length === 0 ? (
            <p>{NO_CHECKS_TEXT}</p>
          ) : (
            <ul>
              {checks.map((check, index) => {
                const parts = checkParts(check);
                return (
                  <li key={index} className="font-mono">
                    <span>{parts.kind}</span> <span>{parts.expected}</span> <span>{parts.observed}</span>
                  </li>
                );
              })}
            </ul>
          )}
        </div>
      )}
    </li>
  );
}

function RunAction({ label, onClick }: { label: string; onClick: () => void }) {
  return (
    <button type="button" className="rounded border border-zinc-700 px-2 py-0.5" onClick={onClick}>
      {label}
    </button>
  );
}

export function RunResultsPanel({
  runId,
  verdicts,
  enforcement,
  runFailed,
  explain,
  exportReport,
  notice,
}: RunResultsPanelProps) {
  const [expanded, setExpanded] = useState(true);
  const entries = useService(verdicts.subscribe, () => verdicts.list());
  const results = runResults(entries, runId);
  const troubled = runFailed === true || results.counts.fail > 0 || results.counts.inconclusive > 0;
  return (
    <section className="flex flex-col gap-2 rounded border border-zinc-800 p-2 text-xs" aria-label="Run results">
      <button
        type="button"
        className="flex items-center gap-2 text-left"
        aria-expanded={expanded}
        onClick={() => setExpanded(!expanded)}
      >
        {expanded ? <ChevronDown className="h-3.5 w-3.5" /> : <ChevronRight className="h-3.5 w-3.5" />}
        <span className="text-zinc-300">Run results</span>
        {OUTCOME_ORDER.filter((outcome) => outcome === "pass" || results.counts[outcome] > 0).map((outcome) => (
          <span key={outcome} className="rounded bg-zinc-800 px-1.5">{`${outcome} ${results.counts[outcome]}`}</span>
        ))}
        <span className="ml-auto text-zinc-500">{`${results.verifiedSteps} verified step(s)`}</span>
      </button>
      {expanded && (
        <>
          {enforcement === "shadow" && <p className="text-amber-300">{SHADOW_NOTE}</p>}
          {enforcement === "off" && <p className="text-zinc-400">{OFF_NOTE}</p>}
          {entries.length >= VERDICT_LOG_MAX_ENTRIES && <p className="text-zinc-400">{CAPACITY_NOTE}</p>}
          {results.rows.length === 0 ? (
            <p className="text-zinc-500">{NO_VERDICTS_TEXT}</p>
          ) : (
            <ul className="flex flex-col gap-1">
              {results.rows.map((row) => (
                <ResultRow key={row.stepId} row={row} />
              ))}
            </ul>
          )}
          {(explain || exportReport) && (
            <div className="flex gap-2">
              {explain && troubled && <RunAction label="Explain this failure" onClick={() => explain(runId)} />}
              {exportReport && <RunAction label="Export run report" onClick={() => exportReport(runId)} />}
            </div>
          )}
          {notice && (
            <p role="status" className="text-teal-300">
              {notice}
            </p>
          )}
        </>
      )}
    </section>
  );
}
