import { useService } from "../../ui/useService";
import { insightsAge } from "../../missions/records/insights";
import type { InsightsServices } from "./insightsServices";
import { IntroWithClear } from "./IntroWithClear";

const pct = (value: number) => `${Math.round(value * 100)}%`;

/** Procedural memory: what the planner learned from finished runs. */
export function MemoryTab({ services }: { services: InsightsServices }) {
  const { memory } = services;
  const memories = useService(memory.subscribe, () => memory.listAll());
  const now = services.now();
  return (
    <div className="flex flex-col gap-2 text-xs">
      <IntroWithClear
        text="Memories are learned automatically from completed runs and handed to the planner when a goal touches the same application."
        button="Clear all"
        question="Clear all learned procedural memory? This cannot be undone."
        onClear={() => memory.clearAll()}
      />
      {memories.length === 0 ? (
        <p className="text-zinc-500">
          {" "}
          Nothing learned yet. Complete a mission or skill run and a memory is earned here.
        </p>
      ) : (
        <ul className="flex flex-col gap-1">
          {memories.map((entry) => (
            <li key={entry.id} className="rounded border border-zinc-800 px-2 py-1">
              {/* What was learned on its own line, the figures below: in one row each wrapped into a column. */}
              <span className="block break-words text-zinc-100">
                {entry.taskType} @ {entry.applicationId}
              </span>
              <div className="flex flex-wrap items-center gap-x-2">
                <span className="text-zinc-400">
                  {pct(entry.confidence)} (now {pct(memory.getEffectiveConfidence(entry))})
                </span>
                <span className="text-emerald-400">{entry.successCount}✓</span>
                <span className="text-red-400">{entry.failureCount}✗</span>
                <span className="text-zinc-500">{entry.steps.length} steps</span>
                <span className="text-zinc-500">{insightsAge(entry.lastUsed ?? entry.learnedAt, now)}</span>
                <button type="button" className="ml-auto" onClick={() => memory.delete(entry.id)}>
                  Forget this procedure
                </button>
              </div>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
