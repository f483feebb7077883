// Analyze: what a pass would read and cost, the four ways to run it, then its live progress
// with a cancel button. The parent shows the end notice and the candidates.

import { useEffect, useRef, useState } from "react";
import { errorText } from "../../common/errorText";
import type { AnalysisProgress, AnalysisScope, AnalyzeOptions, CancelToken } from "../analysis/analysisTypes";
import type { SynthesisEstimate } from "../synthesis/estimate";
import { estimateLines, overBudgetLine } from "./estimateTexts";
import type { PanelAnalysis } from "./tailorPanelServices";

export interface EstimateDialogProps {
  loadAnalysis: () => Promise<PanelAnalysis>;
  onRunning: (running: boolean) => void;
  onFinished: (progress: AnalysisProgress) => void;
  onFailed: (message: string) => void;
  onClose: () => void;
}

const BUTTON = "rounded border border-zinc-700 px-2 py-1 text-xs hover:bg-zinc-800 disabled:opacity-40";

function Progress({ progress, onCancel }: { progress: AnalysisProgress; onCancel: () => void }) {
  return (
    <div className="flex flex-col gap-1 text-xs text-zinc-300" data-testid="tailor-analysis-progress">
      <p>
        {progress.phase} · {progress.done}/{progress.total}
      </p>
      {progress.current && <p className="truncate text-zinc-400">{progress.current}</p>}
      {progress.findings.map((finding, index) => (
        <p key={index} className="truncate text-zinc-400">
          {finding}
        </p>
      ))}
      {progress.failures.map((failure, index) => (
        <p key={index} className="truncate text-red-300">
          {failure.document}: {failure.error}
        </p>
      ))}
      <button type="button" className={BUTTON} onClick={onCancel}>
        Cancel
      </button>
    </div>
  );
}

export function EstimateDialog({ loadAnalysis, onRunning, onFinished, onFailed, onClose }: EstimateDialogProps) {
  const [scope, setScope] = useState<AnalysisScope>("changed");
  const [estimate, setEstimate] = useState<SynthesisEstimate | null>(null);
  const [progress, setProgress] = useState<AnalysisProgress | null>(null);
  const cancel = useRef<CancelToken | null>(null);
  useEffect(() => {
    let live = true;
    setEstimate(null);
    loadAnalysis()
      .then((analysis) => analysis.estimate({ scope }))
      .then((next) => live && setEstimate(next))
      .catch((error: unknown) => live && onFailed(errorText(error)));
    return () => {
      live = false;
    };
  }, [loadAnalysis, scope, onFailed]);

  const start = async (options: AnalyzeOptions) => {
    const token: CancelToken = { cancelled: false };
    cancel.current = token;
    onRunning(true);
    try {
      const analysis = await loadAnalysis();
      const end = await analysis.analyze(options, setProgress, token);
      onFinished(end);
    } catch (error) {
      onFailed(errorText(error));
    } finally {
      cancel.current = null;
      onRunning(false);
    }
  };

  return (
    <section
      role="dialog"
      aria-label="Analyze"
      className="flex flex-col gap-2 rounded border border-zinc-700 p-3 text-xs"
    >
      {progress ? (
        <Progress progress={progress} onCancel={() => cancel.current && (cancel.current.cancelled = true)} />
      ) : (
        <>
          <div className="flex gap-3">
            {(["changed", "all"] as const).map((name) => (
              <label key={name} className="flex items-center gap-1">
                <input type="radio" name="scope" checked={scope === name} onChange={() => setScope(name)} />
                {name === "changed" ? "Changed documents" : "All documents"}
              </label>
            ))}
          </div>
          {estimate ? (
            <>
              {estimateLines(estimate).map((line) => (
                <p key={line}>{line}</p>
              ))}
              {estimate.overBudget && <p className="text-amber-300">{overBudgetLine(estimate)}</p>}
              <div className="flex flex-wrap gap-2">
                <button type="button" className={BUTTON} onClick={() => void start({ scope: "changed" })}>
                  Analyze changed only
                </button>
                <button type="button" className={BUTTON} onClick={() => void start({ scope: "all" })}>
                  Analyze all
                </button>
                <button type="button" className={BUTTON} onClick={() => void start({ scope, deterministicOnly: true })}>
                  Deterministic pass only (zero tokens)
                </button>
                <button
                  type="button"
                  className={BUTTON}
                  onClick={() => void start({ scope, allowOverBudget: estimate.overBudget })}
                >
                  Run the model pass
                </button>
              </div>
            </>
          ) : (
            <p className="text-zinc-500">Estimating…</p>
          )}
          <button type="button" className={BUTTON} onClick={onClose}>
            Close
          </button>
        </>
      )}
    </section>
  );
}
