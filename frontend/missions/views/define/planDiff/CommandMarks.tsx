import type { CommandChange } from "../../../refine/commandChanges";
import { RUNS_A_COMMAND } from "../../../refine/commandChanges";

/** The added or changed steps that run a program, each with its exact command text. */
export function CommandMarks({ changes }: { changes: readonly CommandChange[] }) {
  if (changes.length === 0) return null;
  return (
    <section aria-label="Steps that run a command" className="rounded border border-amber-700/60 bg-amber-950/30 p-2">
      <ul className="flex flex-col gap-2">
        {changes.map((change) => (
          <li key={change.stepId} data-command-step={change.stepId}>
            <CommandBadge />{" "}
            <span className="text-zinc-300">
              {change.phaseLabel} · {change.stepId} ({change.action}, {change.kind === "added" ? "added" : "changed"})
            </span>
            <CommandText command={change.command} />
          </li>
        ))}
      </ul>
    </section>
  );
}

export function CommandBadge() {
  return <span className="rounded bg-amber-700/70 px-1.5 py-0.5 text-[10px] text-amber-50">{RUNS_A_COMMAND}</span>;
}

/** The whole command, wrapped and selectable. */
export function CommandText({ command }: { command: string }) {
  return (
    <pre className="mt-1 whitespace-pre-wrap break-all rounded bg-zinc-950 p-1.5 font-mono text-[11px] text-zinc-100 select-text">
      {command === "" ? "(no command text)" : command}
    </pre>
  );
}
