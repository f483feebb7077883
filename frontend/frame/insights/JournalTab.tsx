import { useState } from "react";
import { useService } from "../../ui/useService";
import type { JournalEntry } from "../../missions/records/journalFold";
import { characterSize, insightsAge } from "../../missions/records/insights";
import type { InsightsServices } from "./insightsServices";
import { useSaveFailure } from "./useSaveFailure";

type SourceFilter = "all" | "halyx" | "agent";

/** Entries started by an agent carry its source; the rest were started in the app. */
export function journalFilter(entries: readonly JournalEntry[], filter: SourceFilter): JournalEntry[] {
  if (filter === "all") return [...entries];
  return entries.filter((entry) => (entry.source === "agent") === (filter === "agent"));
}

function entryLine(entry: JournalEntry, now: number): string {
  let line =
    `${insightsAge(entry.finishedAt, now)} · ${entry.totalSteps} steps · ${entry.failedSteps} failed · ` +
    `${entry.windowsAppeared.length + entry.windowsDisappeared.length} window changes · ${entry.navigations.length} navigations`;
  if (entry.consequentialSteps > 0) line += ` · ${entry.consequentialSteps} consequential`;
  return line;
}

function captureLine(entry: JournalEntry): string | null {
  const stats = entry.captureStats;
  if (!stats || !(stats.attempted >= 1)) return null;
  return (
    `gathered ${characterSize(stats.charsGathered ?? 0)} across ${stats.attempted} capture(s) · ` +
    `${stats.keysConsumed?.length ?? 0}/${stats.keysStored?.length ?? 0} used downstream`
  );
}

/** What each run touched, newest first, with a source filter and the export. */
export function JournalTab({ services }: { services: InsightsServices }) {
  const { journal } = services;
  const entries = useService(journal.subscribe, () => journal.list());
  const [filter, setFilter] = useState<SourceFilter>("all");
  const [opened, setOpened] = useState<string | null>(null);
  const shown = journalFilter(entries, filter);
  const { failure, saveFile } = useSaveFailure(services.saveTextFile);
  const now = services.now();
  return (
    <div className="flex flex-col gap-2 text-xs">
      <div className="flex items-center gap-2">
        <span className="font-semibold text-zinc-300">What changed, per run (last {entries.length})</span>
        <select
          aria-label="Journal source"
          className="ml-auto bg-zinc-900"
          value={filter}
          onChange={(e) => setFilter(e.target.value as SourceFilter)}
        >
          <option value="all">All sources</option>
          <option value="halyx">Started in Halyx</option>
          <option value="agent">Started by agents</option>
        </select>
        <button
          type="button"
          className="rounded border border-zinc-700 px-2"
          onClick={() => saveFile(`corvanthe-action-journal-${services.now()}.json`, journal.exportJson())}
        >
          Export
        </button>
      </div>
      {failure && (
        <p role="alert" className="text-red-400">
          {failure}
        </p>
      )}
      {entries.length === 0 ? (
        <p className="text-zinc-500">
          No runs journaled yet. Every completed run records what it touched: windows opened or closed, navigations,
          typed input (secrets redacted), consequential steps, heals.
        </p>
      ) : (
        <ul className="flex flex-col gap-1">
          {shown.map((entry) => {
            const capture = captureLine(entry);
            return (
              <li key={entry.id} className="rounded border border-zinc-800 px-2 py-1" data-journal-entry={entry.id}>
                <button
                  type="button"
                  className="flex w-full gap-2 text-left"
                  onClick={() => setOpened(opened === entry.id ? null : entry.id)}
                >
                  <span className={entry.outcome === "completed" ? "text-emerald-400" : "text-red-400"}>
                    {entry.outcome === "completed" ? "✓" : "✗"}
                  </span>
                  {entry.source === "agent" && <span className="text-sky-300">agent: {entry.agentName}</span>}
                  <span className="truncate text-zinc-100">{entry.goal || entry.planId}</span>
                </button>
                <p className="text-zinc-500">{entryLine(entry, now)}</p>
                {capture && <p className="text-zinc-500">{capture}</p>}
                {opened === entry.id &&
                  (entry.events.length === 0 ? (
                    <p className="text-zinc-500">No notable events in this run.</p>
                  ) : (
                    <ul className="mt-1 flex flex-col">
                      {entry.events.map((event, index) => (
                        <li key={index} className="text-zinc-300">
                          {event.success ? "✓" : "✗"} {event.summary}
                          {event.repaired && " (healed)"}
                          {event.consequential && " ⚠ consequential"}
                          {event.appeared.length > 0 && ` · opened: ${event.appeared.join(", ")}`}
                          {event.disappeared.length > 0 && ` · closed: ${event.disappeared.join(", ")}`}
                        </li>
                      ))}
                    </ul>
                  ))}
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}
