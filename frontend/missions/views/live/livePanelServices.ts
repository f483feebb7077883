// What the Live Mode panel drives: the live service, the session store's draft offer, the skill
// cards, the command refinement, the desktop's tracked windows and the dictation seam. Built by
// the composition; tests hand fakes.

import type { DesktopSession } from "../../../desktop/desktopSessions";
import type { TrackedWindow } from "../../../desktop/windowRegistry";
import type { LiveModeService } from "../../live/liveModeService";
import type { LiveSessionStore } from "../../live/liveSessionStore";
import type { SkillCardService } from "../../live/skillCardService";
import type { RecognitionFactory } from "../../../ui/dictation";

export type LiveModeLike = Pick<
  LiveModeService,
  | "subscribe"
  | "getState"
  | "start"
  | "resumeDraft"
  | "setPrimaryWindow"
  | "addAnnotation"
  | "setGuidedCapture"
  | "answerGuidedQuestion"
  | "observe"
  | "sendCommand"
  | "confirmPendingAction"
  | "cancelPendingAction"
  | "confirmPendingActionAlways"
  | "pause"
  | "resume"
  | "prepareFinalizeReview"
  | "commitFinalize"
  | "quickFinalize"
  | "discardFinalizeReview"
  | "getCommandHistory"
  | "stop"
>;

export interface LivePanelServices {
  live: LiveModeLike;
  store: Pick<LiveSessionStore, "resumableDraft" | "markConsumed">;
  cards: Pick<SkillCardService, "draftSkillCard" | "createDraftSkill">;
  refine: (text: string, options: { targetLabel?: string }) => Promise<string>;
  desktop: {
    subscribe(listener: () => void): () => void;
    subscribeToWindows(listener: () => void): () => void;
    getAllSessionsSync(): DesktopSession[];
    getNativeWindowsSnapshot(): TrackedWindow[];
  };
  recognition?: RecognitionFactory;
}
