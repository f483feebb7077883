import { LIVE_TEXTS } from "./livePanelTexts";
import { LiveSkillCard } from "./LiveSkillCard";
import type { useLiveFinalize } from "./useLiveFinalize";
import { LIVE_BUTTON } from "./livePanelStyles";

/** After a save: the polish summary and its risks, then the skill card and the draft skill. */
export function LivePolished({ finalize }: { finalize: ReturnType<typeof useLiveFinalize> }) {
  const { finalized, card, busy } = finalize;
  if (!finalized) return null;
  return (
    <section aria-label={LIVE_TEXTS.polished} className="flex flex-col gap-1 text-xs">
      <h3 className="font-semibold text-zinc-200">{LIVE_TEXTS.polished}</h3>
      <p className="text-zinc-400">{finalized.polish.summary}</p>
      {finalized.polish.risks.map((risk) => (
        <p key={risk} className="text-amber-300">
          {risk}
        </p>
      ))}
      {card ? (
        <LiveSkillCard
          card={card}
          busy={busy}
          onCreate={(ids) => void finalize.createSkill(ids)}
          onDismiss={finalize.dismissCard}
        />
      ) : (
        <button type="button" className={LIVE_BUTTON} disabled={busy} onClick={() => void finalize.draftCard()}>
          {LIVE_TEXTS.draftCard}
        </button>
      )}
    </section>
  );
}
