import type { ScoutIntentMatch } from "../../../plan/scoutIntents";
import { SCOUT_INTENT_GENERAL_LABEL } from "../../../plan/scoutIntentCatalogue";

export const MAX_INTENT_CHIPS = 6;

/** The goal's detected scout intents: six at most, then "+<rest>"; "GENERAL" when none. */
export function GoalIntentChips({ matches }: { matches: readonly ScoutIntentMatch[] }) {
  if (matches.length === 0) {
    return (
      <div className="flex flex-wrap gap-1 text-[10px]" aria-label="Scout intents">
        <span className="rounded border border-zinc-700 px-1.5 text-zinc-400">{SCOUT_INTENT_GENERAL_LABEL}</span>
      </div>
    );
  }
  const shown = matches.slice(0, MAX_INTENT_CHIPS);
  const rest = matches.length - shown.length;
  return (
    <div className="flex flex-wrap gap-1 text-[10px]" aria-label="Scout intents">
      {shown.map((match, index) => (
        <span
          key={match.intent.id}
          className="rounded border px-1.5"
          style={{ borderColor: match.intent.color, color: match.intent.color }}
          title={`${match.intent.tagline} — "${match.matchedText}"`}
        >
          {index + 1}. {match.intent.label}
        </span>
      ))}
      {rest > 0 && <span className="rounded border border-zinc-700 px-1.5 text-zinc-400">+{rest}</span>}
    </div>
  );
}
