import { useState } from "react";
import type { SkillCard } from "../../live/skillCardService";
import { LIVE_TEXTS } from "./livePanelTexts";
import { LIVE_BUTTON } from "./livePanelStyles";

const DEFAULT_SHOWN = 40;

interface CardProps {
  card: SkillCard;
  busy: boolean;
  onCreate: (chosenIds: string[]) => void;
  onDismiss: () => void;
}

/** The drafted card; every candidate parameter starts ticked. */
export function LiveSkillCard({ card, busy, onCreate, onDismiss }: CardProps) {
  const [chosen, setChosen] = useState<ReadonlySet<string>>(() => new Set(card.candidateParameters.map((c) => c.id)));
  const toggle = (id: string) =>
    setChosen((current) => {
      const next = new Set(current);
      if (!next.delete(id)) next.add(id);
      return next;
    });
  return (
    <section aria-label="Skill card" className="flex flex-col gap-1 rounded border border-teal-800 p-2 text-xs">
      <h4 className="font-semibold text-zinc-100">{card.suggestedName}</h4>
      <p className="text-zinc-300">{card.description}</p>
      <p>
        <span className="text-zinc-500">{LIVE_TEXTS.whenToUse}</span> {card.whenToUse}
      </p>
      <p>
        <span className="text-zinc-500">{LIVE_TEXTS.verification}</span> {card.verificationSummary}
      </p>
      {card.candidateParameters.length === 0 ? (
        <p className="text-zinc-500">{LIVE_TEXTS.noCandidates}</p>
      ) : (
        <div>
          <span className="text-zinc-500">{LIVE_TEXTS.candidates}</span>
          {card.candidateParameters.map((candidate) => (
            <label key={candidate.id} className="flex items-center gap-1">
              <input type="checkbox" checked={chosen.has(candidate.id)} onChange={() => toggle(candidate.id)} />(
              {candidate.kind}) — {candidate.label}
              {candidate.defaultValue !== undefined && ` · default: ${candidate.defaultValue.slice(0, DEFAULT_SHOWN)}`}
            </label>
          ))}
        </div>
      )}
      <div className="flex gap-1">
        <button type="button" className={LIVE_BUTTON} disabled={busy} onClick={() => onCreate([...chosen])}>
          {LIVE_TEXTS.createSkill}
        </button>
        <button type="button" className={LIVE_BUTTON} onClick={onDismiss}>
          {LIVE_TEXTS.dismiss}
        </button>
      </div>
    </section>
  );
}
