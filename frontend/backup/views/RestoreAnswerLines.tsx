import type { RestoreAnswer } from "../workspaceBackup";

/** A restore's answer: the error or the summary, then one line per section tried. */
export function RestoreAnswerLines({ answer }: { answer: RestoreAnswer }) {
  const heading = answer.error ?? (answer.ok ? "Restore complete" : "Restore finished with issues");
  return (
    <div className="restore-answer mt-2 text-xs" role="status">
      <p className={answer.ok ? "text-teal-300" : "text-red-400"}>{heading}</p>
      {answer.results.length > 0 && (
        <ul className="mt-1 space-y-0.5 text-zinc-300">
          {answer.results.map((result, index) => (
            <li key={index}>
              {result.ok ? "✓" : "✗"} {result.section} — {result.detail}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
