import { useState } from "react";
import { REVIEW_TEXT_CHARS, liveStepSummary } from "../../live/liveStepSummary";
import { LIVE_TEXTS } from "./livePanelTexts";
import type { CommitFinalizeOptions, FinalizeReview } from "../../live/liveTypes";
import { VerdictChip } from "./LiveTranscript";
import { LIVE_BUTTON } from "./livePanelStyles";

interface ReviewProps {
  review: FinalizeReview;
  onSave: (options: CommitFinalizeOptions) => void;
  onQuickSave: (name: string) => void;
  onDiscard: () => void;
}

/** "Review before saving": which steps to keep, edited typed texts, the name and the notes. */
export function FinalizeReviewDialog({ review, onSave, onQuickSave, onDiscard }: ReviewProps) {
  const [name, setName] = useState(review.suggestedName);
  const [excluded, setExcluded] = useState<ReadonlySet<number>>(new Set());
  const [texts, setTexts] = useState<Readonly<Record<number, string>>>({});
  const [saveNotes, setSaveNotes] = useState(true);
  const toggle = (seq: number) =>
    setExcluded((current) => {
      const next = new Set(current);
      if (!next.delete(seq)) next.add(seq);
      return next;
    });
  const save = () =>
    onSave({
      name,
      includedSeqs: review.steps.map((row) => row.seq).filter((seq) => !excluded.has(seq)),
      editedTexts: texts,
      saveNavigationNotes: review.navigationNotes.length > 0 && saveNotes,
    });
  return (
    <div
      role="dialog"
      aria-label={LIVE_TEXTS.reviewHeading}
      className="flex flex-col gap-2 rounded border border-zinc-700 p-2 text-xs"
    >
      <h3 className="font-semibold text-zinc-200">{LIVE_TEXTS.reviewHeading}</h3>
      <input
        aria-label="Macro name"
        className="rounded border border-zinc-800 bg-zinc-950 px-1"
        placeholder={LIVE_TEXTS.macroName}
        value={name}
        onChange={(event) => setName(event.target.value)}
      />
      {review.steps.length === 0 && <p className="text-zinc-500">{LIVE_TEXTS.noSteps}</p>}
      <ul className="flex flex-col gap-1">
        {review.steps.map((row) => {
          const masked = row.step.params.masked === true;
          return (
            <li key={row.seq} className="flex flex-wrap items-center gap-1" data-seq={row.seq}>
              <input
                type="checkbox"
                aria-label={`Include step ${row.seq}`}
                checked={!excluded.has(row.seq)}
                onChange={() => toggle(row.seq)}
              />
              <span>{masked ? "type •••" : liveStepSummary(row.step, REVIEW_TEXT_CHARS)}</span>
              <span className="rounded bg-zinc-800 px-1">{row.origin === "os" ? "os" : "automation"}</span>
              {row.verdict && <VerdictChip verdict={row.verdict} />}
              {row.mergedCount !== undefined && row.mergedCount > 1 && <span>merged ×{row.mergedCount}</span>}
              {row.step.requiresApproval && <span title={LIVE_TEXTS.approvalTitle}>{LIVE_TEXTS.approvalBadge}</span>}
              {row.step.action === "type" && !masked && (
                <input
                  aria-label={`Text of step ${row.seq}`}
                  className="w-full rounded border border-zinc-800 bg-zinc-950 px-1"
                  value={texts[row.seq] ?? row.step.params.text ?? ""}
                  onChange={(event) => setTexts({ ...texts, [row.seq]: event.target.value })}
                />
              )}
            </li>
          );
        })}
      </ul>
      {review.navigationNotes.length > 0 && (
        <label className="flex items-center gap-1">
          <input type="checkbox" checked={saveNotes} onChange={(event) => setSaveNotes(event.target.checked)} />
          {LIVE_TEXTS.saveNotes}
        </label>
      )}
      <div className="flex gap-1">
        <button type="button" className="rounded bg-teal-700 px-2 text-white" onClick={save}>
          {LIVE_TEXTS.save}
        </button>
        <button
          type="button"
          className={LIVE_BUTTON}
          title={LIVE_TEXTS.quickSaveTitle}
          onClick={() => onQuickSave(name)}
        >
          {LIVE_TEXTS.quickSave}
        </button>
        <button type="button" className={LIVE_BUTTON} onClick={onDiscard}>
          {LIVE_TEXTS.discard}
        </button>
      </div>
    </div>
  );
}
