import { useEffect, useRef, useState } from "react";
import { explanationUnavailableText } from "../../../refine/explainRunFailure";
import type { FailureBrief } from "../../../refine/failureBrief";
import { errorText } from "../../../../common/errorText";

export const MAX_FINDINGS_SHOWN = 5;
export const ASKING_TEXT = "Asking the model…";

/** A finding as one line: "<step id> [<cause>] <detail>". */
export const findingLine = (finding: FailureBrief["findings"][number]) =>
  `${finding.stepId} [${finding.cause}] ${finding.detail}`;

type Explanation =
  { kind: "idle" } | { kind: "asking" } | { kind: "answered"; text: string } | { kind: "failed"; message: string };

export interface FailureBriefViewProps {
  brief: FailureBrief;
  /** Asks the model to explain the brief in plain words. */
  explain: (brief: FailureBrief) => Promise<string>;
}

/** The failure brief of a run, and the model's explanation of it on request. */
export function FailureBriefView({ brief, explain }: FailureBriefViewProps) {
  const [explanation, setExplanation] = useState<Explanation>({ kind: "idle" });
  // An answer that arrives after the view is gone is dropped.
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const ask = async () => {
    setExplanation({ kind: "asking" });
    try {
      const text = await explain(brief);
      if (mounted.current) setExplanation({ kind: "answered", text });
    } catch (error) {
      if (mounted.current) setExplanation({ kind: "failed", message: errorText(error) });
    }
  };

  return (
    <section aria-label="Failure brief" className="flex flex-col gap-1 rounded border border-zinc-800 p-2 text-xs">
      <p className="font-semibold text-zinc-200">{brief.headline}</p>
      {brief.findings.length > 0 && (
        <ul aria-label="Findings" className="flex flex-col gap-0.5 font-mono text-zinc-300">
          {brief.findings.slice(0, MAX_FINDINGS_SHOWN).map((finding) => (
            <li key={finding.stepId}>{findingLine(finding)}</li>
          ))}
        </ul>
      )}
      {brief.suggestions.length > 0 && (
        <ul aria-label="Suggestions" className="list-disc pl-4 text-zinc-400">
          {brief.suggestions.map((suggestion) => (
            <li key={suggestion.kind}>{suggestion.label}</li>
          ))}
        </ul>
      )}
      <div>
        <button
          type="button"
          className="rounded border border-zinc-700 px-2 py-0.5 disabled:opacity-50"
          disabled={explanation.kind === "asking"}
          onClick={() => void ask()}
        >
          {explanation.kind === "asking" ? ASKING_TEXT : "AI explanation"}
        </button>
      </div>
      {explanation.kind === "answered" && (
        <p aria-label="AI explanation" className="whitespace-pre-wrap text-zinc-300">
          {explanation.text}
        </p>
      )}
      {explanation.kind === "failed" && (
        <p role="alert" className="text-amber-300">
          {explanationUnavailableText(explanation.message)}
        </p>
      )}
    </section>
  );
}
