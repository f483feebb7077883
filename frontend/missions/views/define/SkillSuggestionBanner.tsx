// The banner under the goal box that offers a saved skill matching the goal: Run replays it (or
// opens its Run form when parameters are missing), Queue adds it to the mission queue, ✕ dismisses
// it until the goal changes.

import { useEffect, useMemo, useState } from "react";
import { Play, ListPlus, X } from "lucide-react";
import type { TimerApi } from "../../../common/clock";
import { errorText } from "../../../common/errorText";
import type { SkillMatch } from "../../skills/skillMatch";
import type { FlashTone } from "../../../ui/flashMessage";
import { OPEN_SKILL_RUN_EVENT } from "../skillsPanelModel";
import {
  OPEN_SKILL_RUN_DELAY_MS,
  SKILL_SUGGESTION_TEXTS as TEXTS,
  SkillSuggester,
  type SkillSuggestionSource,
} from "./skillSuggestion";

export interface SkillSuggestionBannerProps {
  goal: string;
  source: SkillSuggestionSource;
  timers: TimerApi;
  flash: (text: string, tone?: FlashTone) => void;
  /** Expands the right sidebar on the Skills tab. */
  onOpenSkills?: () => void;
}

export function SkillSuggestionBanner({ goal, source, timers, flash, onOpenSkills }: SkillSuggestionBannerProps) {
  const [offer, setOffer] = useState<SkillMatch | null>(null);
  const suggester = useMemo(
    () => new SkillSuggester<SkillMatch>(timers, (text) => source.match(text), setOffer),
    [timers, source],
  );
  useEffect(() => () => suggester.dispose(), [suggester]);
  useEffect(() => suggester.goalChanged(goal), [suggester, goal]);
  if (!offer) return null;

  const run = async () => {
    let missing: string[];
    try {
      missing = source.missingRequiredParameters(offer.skillId);
    } catch (error) {
      flash(errorText(error), "error");
      return;
    }
    if (missing.length > 0) {
      onOpenSkills?.();
      const detail = { skillId: offer.skillId };
      timers.setTimeout(
        () => window.dispatchEvent(new CustomEvent(OPEN_SKILL_RUN_EVENT, { detail })),
        OPEN_SKILL_RUN_DELAY_MS,
      );
      flash(TEXTS.needsParameters(offer.skillName));
      return;
    }
    try {
      await source.runSkill(offer.skillId);
      flash(TEXTS.running(offer.skillName));
    } catch (error) {
      flash(errorText(error), "error");
    }
  };

  const queue = async () => {
    try {
      await source.queueSkill?.(offer.skillId);
      flash(TEXTS.queued(offer.skillName));
    } catch (error) {
      flash(errorText(error), "error");
    }
  };

  const button = "flex items-center gap-1 rounded border border-teal-800 px-2 py-0.5 hover:bg-teal-900";
  return (
    <div
      role="status"
      aria-label="Skill suggestion"
      className="flex items-center gap-2 rounded border border-teal-800 bg-teal-950/60 px-2 py-1.5 text-xs text-teal-100"
    >
      <div className="min-w-0 flex-1">
        <div className="font-medium break-words">{TEXTS.banner(offer.skillName)}</div>
        <div className="truncate text-[11px] text-teal-300">{offer.reason}</div>
      </div>
      <button type="button" className={button} title={TEXTS.runTitle} onClick={() => void run()}>
        <Play size={12} /> Run
      </button>
      {source.queueSkill && (
        <button type="button" className={button} onClick={() => void queue()}>
          <ListPlus size={12} /> Queue
        </button>
      )}
      <button type="button" aria-label="Dismiss" className="px-1 hover:text-white" onClick={() => setOffer(null)}>
        <X size={12} />
      </button>
    </div>
  );
}
