// What Live Mode says during a walkthrough: its newest messages, the guided question waiting for
// an answer, a reply box for the model's own questions, and an action waiting for confirmation.
// Every message is outside input and is shown as text.

import { useState } from "react";
import type { LiveSession } from "../../../missions/live/liveTypes";
import { LiveTranscript } from "../../../missions/views/live/LiveTranscript";
import { LIVE_TEXTS } from "../../../missions/views/live/livePanelTexts";
import { MESSAGES_SHOWN, WALK_BUTTONS, WALK_PLACEHOLDERS } from "./walkTexts";
import { TextEntry } from "./TextEntry";
import type { WalkOperations } from "./walkPort";

const BUTTON = "rounded border border-zinc-700 px-2 py-0.5 text-xs hover:bg-zinc-800 disabled:opacity-40";

export interface WalkLiveFeedProps {
  session: LiveSession;
  running: boolean;
  walk: WalkOperations;
  act: (operation: () => unknown) => void;
}

export function WalkLiveFeed({ session, running, walk, act }: WalkLiveFeedProps) {
  const [reply, setReply] = useState("");
  const messages = session.messages.slice(-MESSAGES_SHOWN);
  const send = () => {
    const text = reply.trim();
    if (!text) return;
    act(() => walk.answerQuestion(text));
    setReply("");
  };
  return (
    <section aria-label="Live Mode messages" className="flex flex-col gap-1 text-xs">
      <LiveTranscript
        messages={messages}
        pendingQuestionId={running ? (session.pendingGuidedQuestion?.messageId ?? null) : null}
        onAnswer={(answer) => act(() => walk.answerQuestion(answer))}
      />
      {session.pendingConfirmation && (
        <div role="alertdialog" aria-label={LIVE_TEXTS.confirmHeading} className="rounded border border-amber-700 p-2">
          <p className="font-semibold text-amber-300">{LIVE_TEXTS.confirmHeading}</p>
          <p className="text-zinc-300 [overflow-wrap:anywhere]">
            {session.pendingConfirmation.actionType} · {session.pendingConfirmation.reason}
          </p>
          <div className="mt-1 flex gap-1">
            <button type="button" className={BUTTON} onClick={() => act(() => walk.confirmPending())}>
              {WALK_BUTTONS.confirm}
            </button>
            <button type="button" className={BUTTON} onClick={() => act(() => walk.cancelPending())}>
              {WALK_BUTTONS.cancel}
            </button>
          </div>
        </div>
      )}
      {running && (
        <TextEntry
          label="Reply to Tailor"
          placeholder={WALK_PLACEHOLDERS.reply}
          value={reply}
          onChange={setReply}
          onEnter={send}
        >
          <button type="button" className={BUTTON} disabled={reply.trim() === ""} onClick={send}>
            {WALK_BUTTONS.answer}
          </button>
        </TextEntry>
      )}
    </section>
  );
}
