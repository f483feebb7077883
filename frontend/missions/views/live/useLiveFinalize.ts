// The panel's finalize road: the review, the saved recording with its polish, the skill card and
// the draft skill. Failures come back as status lines.

import { useState } from "react";
import { errorText } from "../../../common/errorText";
import type { SkillCard } from "../../live/skillCardService";
import type { FlashTone } from "../../../ui/flashMessage";
import { LIVE_TEXTS, draftSkillText, savedMacroText } from "./livePanelTexts";
import type { LivePanelServices } from "./livePanelServices";
import type { CommitFinalizeOptions, FinalizeResult, FinalizeReview, LiveSession } from "../../live/liveTypes";

export interface Finalized {
  result: FinalizeResult;
  polish: FinalizeReview["polish"];
  session: LiveSession;
}

export function useLiveFinalize(services: LivePanelServices, flash: (text: string, tone?: FlashTone) => void) {
  const { live, cards } = services;
  const [review, setReview] = useState<FinalizeReview | null>(null);
  const [finalized, setFinalized] = useState<Finalized | null>(null);
  const [card, setCard] = useState<SkillCard | null>(null);
  const [busy, setBusy] = useState(false);

  const attempt = <T>(work: () => T): T | undefined => {
    try {
      return work();
    } catch (error) {
      flash(errorText(error), "error");
      return undefined;
    }
  };

  const prepare = () =>
    attempt(() => {
      setReview(live.prepareFinalizeReview());
      setFinalized(null);
      setCard(null);
    });

  const finish = (commit: () => FinalizeResult) =>
    attempt(() => {
      const polish = review?.polish ?? { summary: "", risks: [], removedSteps: 0, mergedSteps: 0 };
      const before = live.getState().session;
      const result = commit();
      const session = live.getState().session ?? before;
      setReview(null);
      if (session) setFinalized({ result, polish, session });
      flash(savedMacroText(result.recording.displayName));
    });

  const save = (options: CommitFinalizeOptions) => finish(() => live.commitFinalize(options));
  const quickSave = (name: string) => finish(() => live.quickFinalize(name));
  const discard = () =>
    attempt(() => {
      live.discardFinalizeReview();
      setReview(null);
      flash(LIVE_TEXTS.reviewDiscarded);
    });

  const draftCard = async () => {
    if (!finalized || busy) return;
    setBusy(true);
    try {
      setCard(await cards.draftSkillCard(finalized.session, finalized.result.recording));
    } catch (error) {
      flash(errorText(error), "error");
    } finally {
      setBusy(false);
    }
  };

  const createSkill = async (chosenIds: string[]) => {
    if (!finalized || !card || busy) return;
    setBusy(true);
    try {
      const { recording, verdicts } = finalized.result;
      const skill = await cards.createDraftSkill(card, recording, finalized.session, chosenIds, verdicts);
      flash(draftSkillText(skill.name));
      setCard(null);
    } catch (error) {
      flash(errorText(error), "error");
    } finally {
      setBusy(false);
    }
  };

  return {
    review,
    finalized,
    card,
    busy,
    prepare,
    save,
    quickSave,
    discard,
    draftCard,
    createSkill,
    dismissCard: () => setCard(null),
  };
}
