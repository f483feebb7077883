import type { OraeSummary } from "../../../refine/promptContext";

const HEADINGS: readonly [keyof OraeSummary, string][] = [
  ["observe", "Observe"],
  ["reflect", "Reflect"],
  ["act", "Act"],
  ["evaluate", "Evaluate"],
];

const LINES_PER_LIST = 4;

/** The four ORAE lists, the first four lines of each. */
export function OraeLists({ summary }: { summary: OraeSummary }) {
  return (
    <div className="grid grid-cols-2 gap-2">
      {HEADINGS.map(([key, heading]) => (
        <section key={key} aria-label={heading} className="rounded border border-zinc-800 p-2">
          <h4 className="mb-1 font-semibold text-zinc-300">{heading}</h4>
          {summary[key].length === 0 ? (
            <p className="text-zinc-500">—</p>
          ) : (
            <ul className="list-disc pl-4">
              {summary[key].slice(0, LINES_PER_LIST).map((line, i) => (
                <li key={i}>{line}</li>
              ))}
            </ul>
          )}
        </section>
      ))}
    </div>
  );
}
