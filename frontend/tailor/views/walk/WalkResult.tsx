// A finished walkthrough: whether its plan can run, each plan issue, and the way back to the
// candidates (the card then reads "Walked").

import type { WalkthroughResult } from "../../walkthrough/walkthroughTypes";
import { WALK_BUTTONS, resultLines } from "./walkTexts";

export function WalkResult({ result, onDone }: { result: WalkthroughResult; onDone: () => void }) {
  const [headline, ...issues] = resultLines(result);
  return (
    <section aria-label="Walkthrough result" className="flex flex-col gap-2 text-xs">
      <p className={issues.length > 0 ? "text-amber-200" : "text-emerald-300"} data-testid="walk-result">
        {headline}
      </p>
      {issues.length > 0 && (
        <ul className="list-disc pl-5 text-zinc-300" aria-label="Plan issues">
          {issues.map((issue, index) => (
            <li key={index} className="[overflow-wrap:anywhere]">
              {issue}
            </li>
          ))}
        </ul>
      )}
      <button type="button" className="self-start rounded bg-teal-700 px-2 py-0.5 text-white" onClick={onDone}>
        {WALK_BUTTONS.backToCandidates}
      </button>
    </section>
  );
}
