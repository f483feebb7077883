import type { ScoutIntentMatch } from "../../../plan/scoutIntents";

export const MAX_LIVE_INTENT_CHIPS = 4;

/** The command's detected intents: four at most, then "+{rest}". */
export function LiveIntentChips({ matches }: { matches: readonly ScoutIntentMatch[] }) {
  if (matches.length === 0) return null;
  const shown = matches.slice(0, MAX_LIVE_INTENT_CHIPS);
  const rest = matches.length - shown.length;
  return (
    <div className="relative flex flex-wrap gap-1 text-[10px]" aria-label="Command intents">
      {shown.map((match, index) => (
        <span
          key={match.intent.id}
          className="rounded border px-1.5"
          style={{ borderColor: match.intent.color, color: match.intent.color }}
          title={`${match.intent.tagline || match.intent.label} — matched "${match.matchedText}"`}
        >
          {index + 1}. {match.intent.label}
        </span>
      ))}
      {rest > 0 && <span className="rounded border border-zinc-700 px-1.5 text-zinc-400">+{rest}</span>}
    </div>
  );
}
