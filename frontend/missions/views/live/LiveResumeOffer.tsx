import { useState } from "react";
import { errorText } from "../../../common/errorText";
import type { FlashTone } from "../../../ui/flashMessage";
import { LIVE_TEXTS } from "./livePanelTexts";
import type { LivePanelServices } from "./livePanelServices";
import type { LiveSessionSnapshot } from "../../live/liveTypes";
import { LIVE_BUTTON } from "./livePanelStyles";

interface OfferProps {
  services: LivePanelServices;
  now: () => number;
  flash: (text: string, tone?: FlashTone) => void;
}

const processesOf = (draft: LiveSessionSnapshot) => {
  const names = [...new Set(draft.windowFingerprints.map((w) => w.process).filter(Boolean))];
  return names.length > 0 ? names.join(", ") : LIVE_TEXTS.unknownWindows;
};

/** The stored draft, offered once when the panel opens without a session. */
export function LiveResumeOffer({ services, now, flash }: OfferProps) {
  const [draft, setDraft] = useState<LiveSessionSnapshot | null>(() =>
    services.live.getState().session?.status === "stopped" || !services.live.getState().session
      ? services.store.resumableDraft(now())
      : null,
  );
  if (!draft) return null;
  const resume = async () => {
    setDraft(null);
    try {
      await services.live.resumeDraft(draft.id);
      flash(LIVE_TEXTS.restored);
    } catch (error) {
      flash(errorText(error), "error");
    }
  };
  const discard = () => {
    services.store.markConsumed(draft.id);
    setDraft(null);
  };
  return (
    <div role="group" aria-label={LIVE_TEXTS.resumeAsk} className="rounded border border-zinc-700 p-2 text-xs">
      <p className="font-semibold text-zinc-200">{LIVE_TEXTS.resumeAsk}</p>
      <p className="text-zinc-400">
        {new Date(draft.startedAt).toLocaleString()} · {draft.messages.length} messages · {processesOf(draft)}
      </p>
      <div className="mt-1 flex gap-1">
        <button type="button" className={LIVE_BUTTON} onClick={() => void resume()}>
          {LIVE_TEXTS.resume}
        </button>
        <button type="button" className={LIVE_BUTTON} onClick={discard}>
          {LIVE_TEXTS.discard}
        </button>
      </div>
    </div>
  );
}
