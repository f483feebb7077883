import { useEffect, useMemo, useRef, useState } from "react";
import { browserTimers, type TimerApi } from "../../common/clock";
import type { MacroRecording } from "../macroRecording";
import { type CardAction, MacroCard } from "./MacroCard";
import { type CardFacts, cardFacts, matchText, searchLibrary, tagChips } from "./libraryModel";

/** Facts per stored record: the library hands out the same objects until a record changes. */
const factsCache = new WeakMap<MacroRecording, CardFacts>();
export function cachedFacts(recording: MacroRecording): CardFacts {
  let facts = factsCache.get(recording);
  if (!facts) {
    facts = cardFacts(recording);
    factsCache.set(recording, facts);
  }
  return facts;
}

/**
 * Cards drawn for the first time per task. An import brings up to 50 new cards at once, and drawing
 * them in one task held the page 100–400 ms; the rest follow a task later each.
 */
export const NEW_CARDS_PER_TASK = 10;

/** The recordings whose cards are drawn now: every one drawn before, and at most a task's share of new ones. */
function useNewCardsInTurns(shown: readonly MacroRecording[], timers: TimerApi): readonly MacroRecording[] {
  const drawn = useRef<ReadonlySet<string>>(new Set());
  const [, nextTurn] = useState(0);
  let fresh = 0;
  const now = shown.filter((recording) => drawn.current.has(recording.recordingId) || fresh++ < NEW_CARDS_PER_TASK);
  const waiting = now.length < shown.length;
  useEffect(() => {
    drawn.current = new Set(now.map((recording) => recording.recordingId));
    if (!waiting) return;
    const handle = timers.setTimeout(() => nextTurn((turn) => turn + 1), 0);
    return () => timers.clearTimeout(handle);
  });
  return now;
}

export interface MacroLibraryProps {
  recordings: readonly MacroRecording[];
  now: number;
  chain: readonly string[];
  editingNotes: string | null;
  offered: ReadonlySet<CardAction>;
  busyTitle: string | null;
  onAction: (action: CardAction, recording: MacroRecording) => void;
  onSaveNotes: (next: MacroRecording) => void;
  factsOf?: (recording: MacroRecording) => CardFacts;
  timers?: TimerApi;
}

/** The search, the tag chips and one card per recording, newest first. */
export function MacroLibrary(props: MacroLibraryProps) {
  const { recordings, factsOf = cachedFacts } = props;
  const [query, setQuery] = useState("");
  const shown = useMemo(() => searchLibrary(recordings, query), [recordings, query]);
  const chips = useMemo(() => tagChips(recordings), [recordings]);
  const drawn = useNewCardsInTurns(shown, props.timers ?? browserTimers);
  if (recordings.length === 0) return <p className="text-xs text-zinc-500">No macros recorded</p>;
  return (
    <div className="space-y-2">
      <input
        type="search"
        aria-label="Search macros"
        placeholder="Search name, notes, tags"
        value={query}
        onChange={(event) => setQuery(event.target.value)}
        className="w-full rounded border border-zinc-700 bg-zinc-950 px-1 py-0.5 text-xs"
      />
      {query.trim() && <p className="text-xs text-zinc-400">{matchText(shown.length, recordings.length)}</p>}
      {chips.length > 0 && (
        <div className="flex flex-wrap gap-1 text-xs">
          {chips.map(({ tag, count }) => (
            <button key={tag} type="button" className="rounded bg-zinc-800 px-1" onClick={() => setQuery(tag)}>
              {tag} {count}
            </button>
          ))}
        </div>
      )}
      <ul className="space-y-2" aria-label="Macro recordings">
        {drawn.map((recording) => {
          const index = props.chain.indexOf(recording.recordingId);
          return (
            <MacroCard
              key={recording.recordingId}
              recording={recording}
              facts={factsOf(recording)}
              now={props.now}
              chainIndex={index >= 0 ? index + 1 : null}
              editingNotes={props.editingNotes === recording.recordingId}
              offered={props.offered}
              busyTitle={props.busyTitle}
              onAction={props.onAction}
              onSaveNotes={props.onSaveNotes}
              onTag={setQuery}
            />
          );
        })}
      </ul>
    </div>
  );
}
