import type { HeaderFacts } from "./panelModel";

export const RESYNTHESIZE_HINT = "Re-run the deterministic pass and regenerate candidates — zero LLM, zero tokens";

export interface PanelHeaderProps {
  facts: HeaderFacts;
  analysing: boolean;
  onAnalyze?: () => void;
  onResynthesize: () => void;
  onRefresh: () => void;
  onClose: () => void;
}

const BUTTON = "rounded border border-zinc-700 px-2 py-1 text-xs hover:bg-zinc-800 disabled:opacity-40";

export function PanelHeader({ facts, analysing, onAnalyze, onResynthesize, onRefresh, onClose }: PanelHeaderProps) {
  const idle = facts.activeDocuments > 0 && !analysing;
  return (
    // The badge sits under the counts and the buttons stay one group, so a narrow window moves the
    // whole button row instead of splitting it.
    <header className="flex flex-wrap items-start gap-3 border-b border-zinc-800 pb-2">
      <div className="min-w-64 flex-1">
        <h2 className="text-base font-semibold text-zinc-100">Tailor</h2>
        <p className="text-xs text-zinc-400" data-testid="tailor-counts">
          {facts.countsLine}
        </p>
        {facts.deterministicBadge && (
          <span
            className="mt-1 inline-block rounded bg-amber-950/50 px-2 py-0.5 text-xs text-amber-200"
            data-testid="tailor-det-badge"
          >
            {facts.deterministicBadge}
          </span>
        )}
      </div>
      <div className="flex shrink-0 flex-wrap gap-2">
        {onAnalyze && (
          <button type="button" className={BUTTON} disabled={!idle} onClick={onAnalyze}>
            Analyze
          </button>
        )}
        <button type="button" className={BUTTON} disabled={!idle} title={RESYNTHESIZE_HINT} onClick={onResynthesize}>
          Re-synthesize
        </button>
        <button type="button" className={BUTTON} onClick={onRefresh}>
          Refresh
        </button>
        <button type="button" className={BUTTON} onClick={onClose}>
          Close
        </button>
      </div>
    </header>
  );
}
