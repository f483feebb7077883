import { useEffect, useRef } from "react";
import { commandTextOf } from "../../../refine/commandChanges";
import { isCommandStep } from "../../../../plan/actionVocabulary";
import { bucketLabel, DIFF_BUCKETS, type DiffBucket } from "../../../refine/diffBuckets";
import { applyDiffFilter, EMPTY_DIFF_FILTER, isEmptyDiffFilter, type DiffFilter } from "../../../refine/diffFilter";
import {
  diffSummaryText,
  entryBadge,
  entrySubtitle,
  entryTitle,
  previewValue,
  wholeEntryPreview,
} from "../../../refine/diffText";
import type { PlanDiff, PlanDiffEntry } from "../../../refine/planDiff";
import { phaseKey, stepKey } from "../../../refine/selection";
import type { MissionStep } from "../../../../plan/planTypes";
import { CommandBadge, CommandText } from "./CommandMarks";

export interface PlanDiffViewProps {
  diff: PlanDiff;
  filter: DiffFilter;
  onFilterChange: (filter: DiffFilter) => void;
  /** A selection key ("step:<id>" or "phase:<id>") whose entry is scrolled into view. */
  focusKey?: string;
}

export function entryKey(entry: PlanDiffEntry): string {
  return entry.type === "step" ? stepKey(entry.stepId ?? "") : phaseKey(entry.phaseId);
}

const BADGE_STYLES: Record<string, string> = {
  added: "bg-emerald-800 text-emerald-50",
  removed: "bg-rose-800 text-rose-50",
  changed: "bg-sky-800 text-sky-50",
};

function toggleBucket(filter: DiffFilter, bucket: DiffBucket): DiffFilter {
  const on = filter.buckets.includes(bucket);
  const buckets = on ? filter.buckets.filter((b) => b !== bucket) : [...filter.buckets, bucket];
  return { ...filter, buckets: DIFF_BUCKETS.map((b) => b.id).filter((id) => buckets.includes(id)) };
}

export function PlanDiffView({ diff, filter, onFilterChange, focusKey }: PlanDiffViewProps) {
  const listRef = useRef<HTMLDivElement>(null);
  const entries = applyDiffFilter(diff, filter);

  useEffect(() => {
    if (!focusKey || !listRef.current) return;
    const target = [...listRef.current.querySelectorAll<HTMLElement>("[data-diff-key]")].find(
      (element) => element.dataset.diffKey === focusKey,
    );
    if (target && typeof target.scrollIntoView === "function") target.scrollIntoView({ block: "nearest" });
  }, [focusKey, diff]);

  return (
    <section aria-label="Plan changes" className="flex flex-col gap-2 text-xs">
      <h3 className="text-sm font-semibold">Before → after</h3>
      <p data-testid="diff-summary" className="text-zinc-300">
        {diffSummaryText(diff)}
      </p>
      <div className="flex flex-wrap gap-1" role="group" aria-label="Change filters">
        {DIFF_BUCKETS.filter(({ id }) => diff.bucketCounts[id] > 0).map(({ id, label }) => (
          <button
            key={id}
            type="button"
            aria-pressed={filter.buckets.includes(id)}
            onClick={() => onFilterChange(toggleBucket(filter, id))}
            className={`rounded-full border px-2 py-0.5 ${filter.buckets.includes(id) ? "border-sky-500 bg-sky-900" : "border-zinc-700"}`}
          >
            {label} {diff.bucketCounts[id]}
          </button>
        ))}
        {diff.entries.length > 0 && (
          <button
            type="button"
            disabled={isEmptyDiffFilter(filter)}
            onClick={() => onFilterChange(EMPTY_DIFF_FILTER)}
            className="rounded-full border border-zinc-700 px-2 py-0.5 disabled:opacity-50"
          >
            Show all ({diff.entries.length})
          </button>
        )}
      </div>
      <div className="grid grid-cols-2 gap-2 border-b border-zinc-800 pb-1 font-semibold text-zinc-400">
        <span>Current</span>
        <span>Refined</span>
      </div>
      <div ref={listRef} className="flex flex-col gap-2">
        {entries.length === 0 ? (
          <p className="text-zinc-500">
            {diff.entries.length === 0
              ? "The refined plan is identical to the current one."
              : "No changes match this filter."}
          </p>
        ) : (
          entries.map((entry) => (
            <DiffEntry key={`${entry.type}:${entry.kind}:${entry.stepId ?? entry.phaseId}`} entry={entry} />
          ))
        )}
      </div>
    </section>
  );
}

function DiffEntry({ entry }: { entry: PlanDiffEntry }) {
  const badge = entryBadge(entry);
  const after = entry.type === "step" && entry.kind !== "removed" ? (entry.after as MissionStep) : undefined;
  const runsCommand = after !== undefined && isCommandStep(after.action, after.params);
  return (
    <article
      data-diff-key={entryKey(entry)}
      aria-label={`${badge} ${entryTitle(entry)}`}
      className="rounded border border-zinc-800 p-2"
    >
      <header className="flex flex-wrap items-center gap-1.5">
        <span className={`rounded px-1.5 py-0.5 text-[10px] ${BADGE_STYLES[badge]}`}>{badge}</span>
        <span className="font-mono font-semibold">{entryTitle(entry)}</span>
        <span className="text-zinc-400">{entrySubtitle(entry)}</span>
        {entry.buckets.map((bucket) => (
          <span key={bucket} className="rounded-full border border-zinc-700 px-1.5 text-[10px] text-zinc-400">
            {bucketLabel(bucket)}
          </span>
        ))}
        {runsCommand && <CommandBadge />}
      </header>
      {runsCommand && <CommandText command={commandTextOf(after)} />}
      {entry.kind === "modified" ? (
        <dl className="mt-1 flex flex-col gap-1">
          {entry.fields.map((field) => (
            <div key={field.path} className="grid grid-cols-2 gap-2">
              <div>
                <dt className="font-mono text-zinc-500">{field.path}</dt>
                <dd className="break-words text-rose-200">{previewValue(field.before)}</dd>
              </div>
              <dd className="break-words self-end text-emerald-200">{previewValue(field.after)}</dd>
            </div>
          ))}
        </dl>
      ) : (
        <div className="mt-1 grid grid-cols-2 gap-2">
          <span className={entry.kind === "removed" ? "break-words text-rose-200" : "text-zinc-500"}>
            {entry.kind === "removed" ? wholeEntryPreview(entry) : "— (did not exist)"}
          </span>
          <span className={entry.kind === "added" ? "break-words text-emerald-200" : "text-zinc-500"}>
            {entry.kind === "added" ? wholeEntryPreview(entry) : "— (removed)"}
          </span>
        </div>
      )}
    </article>
  );
}
