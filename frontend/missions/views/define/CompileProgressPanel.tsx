import { Brain, ListTree, Loader2, Search, TriangleAlert } from "lucide-react";
import type { CompileProgressEvent, CompileStage } from "./missionViewServices";

const STAGES: Record<CompileStage, { name: string; Icon: typeof Search }> = {
  research: { name: "Research", Icon: Search },
  inject: { name: "Brain context", Icon: Brain },
  plan: { name: "Plan compile", Icon: ListTree },
};

export interface CompileProgressPanelProps {
  active: boolean;
  event: CompileProgressEvent | null;
  headline: string;
  failed: boolean;
}

/** The compile's live progress: stage, headline, bullets and the research notes as they arrive. */
export function CompileProgressPanel({ active, event, headline, failed }: CompileProgressPanelProps) {
  if (!active && !headline) return null;
  if (failed) {
    return (
      <section role="status" className="rounded border border-red-800 bg-red-950/40 p-2 text-xs text-red-200">
        <div className="flex items-center gap-1 font-semibold">
          <TriangleAlert size={14} /> Compile error
        </div>
        <p className="mt-1 whitespace-pre-wrap">{headline}</p>
      </section>
    );
  }
  const stage = STAGES[event?.phase ?? "research"];
  return (
    <section role="status" className="rounded border border-zinc-800 bg-zinc-900/60 p-2 text-xs text-zinc-300">
      <div className="flex items-center gap-1 text-zinc-400">
        <stage.Icon size={14} /> <span>{stage.name}</span>
        {active && <Loader2 size={14} className="ml-auto animate-spin" aria-label="Compiling" />}
      </div>
      <p className="mt-1 text-zinc-100">{headline}</p>
      {event?.bullets && event.bullets.length > 0 && (
        <ul className="mt-1 list-disc pl-4">
          {event.bullets.map((bullet, index) => (
            <li key={index}>{bullet}</li>
          ))}
        </ul>
      )}
      {event?.phase === "research" && event.excerpt && (
        <details className="mt-1" open>
          <summary>Research notes (live)</summary>
          <pre className="max-h-40 overflow-y-auto whitespace-pre-wrap text-zinc-400">{event.excerpt}</pre>
        </details>
      )}
    </section>
  );
}
