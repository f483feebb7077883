import { savedOr } from "../../ui/saveTextFile";
import { useEffect, useState } from "react";
import { summarizeRecordedStep } from "../macroStepParams";
import type { MacroRecording } from "../macroRecording";
import type { MacroReplayResult, MacrosViewServices } from "./macrosViewServices";
import { formatDuration } from "./libraryModel";
import { macroTraceSteps } from "./replayModel";

export const RUN_REPORT_EXPORTED = "Exported run report (verdicts + skill metrics).";
export const DISTILL_STAGED = "Run staged for distillation — “Save as skill” is ready in the Skills tab.";
export const DISTILL_ELSEWHERE = "Open the Skills tab to distill the most recent completed run.";
export const HEALS_WRITTEN_BACK = "Healed anchors written back as a new revision.";

export interface ReplayReportProps {
  services: MacrosViewServices;
  recording: MacroRecording;
  result: MacroReplayResult;
  onMessage: (text: string) => void;
  onClose: () => void;
}

function Thumbnail({ services, reference }: { services: MacrosViewServices; reference: string | undefined }) {
  const [url, setUrl] = useState<string | null>(null);
  useEffect(() => {
    if (!reference) return;
    let live = true;
    services.media
      .loadThumbnailDataUrl(reference)
      .then((loaded) => live && setUrl(loaded))
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [services, reference]);
  return url ? <img src={url} alt="" className="h-8 w-12 rounded object-cover" /> : <span className="h-8 w-12" />;
}

/** A finished replay: each macro step's result and verdict, healed steps, the run report, distilling. */
export function ReplayReport({ services, recording, result, onMessage, onClose }: ReplayReportProps) {
  const { trace, heal } = result;
  const steps = trace ? macroTraceSteps(trace) : [];
  const bySeq = new Map(recording.steps.map((step) => [step.seq, step]));
  const verdictOf = (stepId: string) => result.verdicts.filter((entry) => entry.stepId === stepId).at(-1)?.outcome;
  const healed = heal?.heals ?? [];

  const exportReport = () => {
    const name = `corvanthe-run-report-${services.now()}.json`;
    void services
      .saveFile(name, services.runReportJson())
      .then((answer) => onMessage(savedOr(name, answer, RUN_REPORT_EXPORTED)));
  };
  const distill = () => {
    const last = services.lastRun.getLastCompletedRun();
    if (trace && last?.trace.planId === trace.planId) {
      onMessage(DISTILL_STAGED);
      services.openSkills?.();
    } else onMessage(DISTILL_ELSEWHERE);
  };
  const applyHeals = () => {
    if (!services.replay) return;
    services.storage.upsertRecording(services.replay.applyHealsToRecording(recording, healed));
    onMessage(HEALS_WRITTEN_BACK);
  };

  return (
    <section className="space-y-2 rounded border border-zinc-700 p-2 text-xs" aria-label="Replay report">
      <h4 className="font-semibold">Replay report — {recording.displayName}</h4>
      {trace && (
        <div className="text-zinc-400">
          {trace.outcome} · {formatDuration(Math.max(0, trace.finishedAt - trace.startedAt))}
        </div>
      )}
      {steps.length === 0 ? (
        <p className="text-zinc-500">No macro steps ran in this trace.</p>
      ) : (
        <ul className="space-y-1">
          {steps.map(({ seq, step }) => {
            const recorded = bySeq.get(seq);
            const verdict = verdictOf(step.stepId);
            return (
              <li key={step.stepId} className="flex items-center gap-2">
                <Thumbnail services={services} reference={recorded?.thumbnailRef} />
                <span>#{seq}</span>
                <span className="flex-1">{recorded ? summarizeRecordedStep(recorded) : step.action}</span>
                <span className={step.success ? "text-emerald-400" : "text-red-400"}>
                  {step.success ? "ok" : "failed"}
                </span>
                {verdict && <span className="text-zinc-400">{verdict}</span>}
              </li>
            );
          })}
        </ul>
      )}
      {healed.length > 0 && (
        <div className="space-y-1">
          <p>
            {healed.length} step(s) healed and verified this run · {heal?.tokens ?? 0} tokens
          </p>
          {services.replay && (
            <button type="button" className="rounded border border-zinc-700 px-2 py-0.5" onClick={applyHeals}>
              Apply healed anchors to recording
            </button>
          )}
        </div>
      )}
      <div className="flex gap-2">
        <button type="button" className="rounded border border-zinc-700 px-2 py-0.5" onClick={exportReport}>
          Export run report
        </button>
        {trace?.outcome === "completed" && (
          <button type="button" className="rounded border border-zinc-700 px-2 py-0.5" onClick={distill}>
            Distill to skill
          </button>
        )}
        <button type="button" className="rounded border border-zinc-700 px-2 py-0.5" onClick={onClose}>
          Close
        </button>
      </div>
    </section>
  );
}
