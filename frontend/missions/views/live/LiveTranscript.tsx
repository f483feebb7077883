import { memo, useState } from "react";
import { GUIDED_ANSWERS, earlierText } from "./livePanelTexts";
import type { LiveMessage, LiveVerdict } from "../../live/liveTypes";

export const TRANSCRIPT_SHOWN = 200;

const VERDICT_COLOURS: Record<LiveVerdict, string> = {
  verified: "border-emerald-700 text-emerald-300",
  failed: "border-red-700 text-red-300",
  unverifiable: "border-zinc-600 text-zinc-400",
};

const ROLE_COLOURS: Record<string, string> = {
  user: "text-zinc-100",
  assistant: "text-teal-200",
  action: "text-sky-200",
  error: "text-red-300",
  verification: "text-emerald-200",
};

export function VerdictChip({ verdict }: { verdict: LiveVerdict }) {
  return (
    <span data-verdict={verdict} className={`ml-1 rounded border px-1 text-[10px] ${VERDICT_COLOURS[verdict]}`}>
      {verdict}
    </span>
  );
}

interface TranscriptProps {
  messages: readonly LiveMessage[];
  /** The message of the guided question waiting for an answer. */
  pendingQuestionId: string | null;
  onAnswer: (answer: (typeof GUIDED_ANSWERS)[number][0]) => void;
}

/** The newest 200 messages, the earlier ones behind one button. */
export function LiveTranscript({ messages, pendingQuestionId, onAnswer }: TranscriptProps) {
  const [expanded, setExpanded] = useState(false);
  const hidden = expanded ? 0 : Math.max(0, messages.length - TRANSCRIPT_SHOWN);
  const shown = hidden > 0 ? messages.slice(hidden) : messages;
  return (
    <div className="flex flex-col gap-1 text-xs" aria-label="Live transcript" role="log">
      {hidden > 0 && (
        <button type="button" className="self-start text-teal-400 underline" onClick={() => setExpanded(true)}>
          {earlierText(hidden)}
        </button>
      )}
      {shown.map((message) => (
        <MessageRow
          key={message.id}
          message={message}
          asking={message.question === true && message.id === pendingQuestionId}
          onAnswer={onAnswer}
        />
      ))}
    </div>
  );
}

interface RowProps {
  message: LiveMessage;
  asking: boolean;
  onAnswer: TranscriptProps["onAnswer"];
}

// The service hands a fresh copy of the session on every change, so rows compare what they show.
const sameRow = (a: RowProps, b: RowProps) =>
  a.asking === b.asking &&
  a.onAnswer === b.onAnswer &&
  a.message.id === b.message.id &&
  a.message.role === b.message.role &&
  a.message.content === b.message.content &&
  a.message.verdict === b.message.verdict;

const MessageRow = memo(function MessageRow({ message, asking, onAnswer }: RowProps) {
  return (
    <div data-role={message.role} className={ROLE_COLOURS[message.role] ?? "text-zinc-400"}>
      <span className="whitespace-pre-wrap [overflow-wrap:anywhere]">{message.content}</span>
      {message.verdict && <VerdictChip verdict={message.verdict} />}
      {asking && (
        <span className="ml-2 inline-flex gap-1">
          {GUIDED_ANSWERS.map(([answer, label]) => (
            <button
              key={answer}
              type="button"
              className="rounded border border-zinc-700 px-1 hover:bg-zinc-800"
              onClick={() => onAnswer(answer)}
            >
              {label}
            </button>
          ))}
        </span>
      )}
    </div>
  );
}, sameRow);
