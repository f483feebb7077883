import { type KeyboardEvent, useEffect, useMemo, useRef, useState } from "react";
import { Mic, Sparkles, Undo2 } from "lucide-react";
import type { TimerApi } from "../common/clock";
import { FlashLine, SPEECH_UNAVAILABLE, appendTranscript } from "./flashMessage";
import { goalKeyAction } from "./frameModel";
import { type GoalWalkState, typeGoal, walkNewer, walkOlder } from "./goalHistoryWalk";

// Speech recognition as the webview may offer it (prefixed in WebKit).
interface RecognitionLike {
  continuous: boolean;
  interimResults: boolean;
  onresult: ((event: { results: ArrayLike<ArrayLike<{ transcript: string }>> }) => void) | null;
  onend: (() => void) | null;
  start(): void;
  stop(): void;
}

function speechRecognition(): (new () => RecognitionLike) | undefined {
  const scope = window as unknown as Record<string, unknown>;
  return (scope.SpeechRecognition ?? scope.webkitSpeechRecognition) as (new () => RecognitionLike) | undefined;
}

export interface DefineTabProps {
  /** Saved goals, newest first. */
  goalHistory: readonly string[];
  timers: TimerApi;
}

/** The Define tab's goal box. */
export function DefineTab({ goalHistory, timers }: DefineTabProps) {
  const [walk, setWalk] = useState<GoalWalkState>({ history: goalHistory, index: -1, kept: "", goal: "" });
  const [flashText, setFlashText] = useState<string | null>(null);
  const [dictating, setDictating] = useState(false);
  const recognition = useRef<RecognitionLike | null>(null);
  const flash = useMemo(() => new FlashLine(timers, setFlashText), [timers]);

  useEffect(() => () => flash.dispose(), [flash]);
  useEffect(() => setWalk((state) => ({ ...state, history: goalHistory })), [goalHistory]);

  const startDictation = () => {
    const Recognition = speechRecognition();
    if (!Recognition) {
      flash.flash(SPEECH_UNAVAILABLE);
      return;
    }
    const base = walk.goal;
    const session = new Recognition();
    session.continuous = true;
    session.interimResults = true;
    session.onresult = (event) => {
      const transcript = Array.from(event.results, (result) => result[0]?.transcript ?? "").join("");
      setWalk((state) => typeGoal(state, appendTranscript(base, transcript)));
    };
    session.onend = () => setDictating(false);
    recognition.current = session;
    setDictating(true);
    session.start();
  };

  const stopDictation = () => {
    recognition.current?.stop();
    recognition.current = null;
    setDictating(false);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    const action = goalKeyAction(event, dictating);
    if (action === "older") setWalk(walkOlder);
    else if (action === "newer") setWalk(walkNewer);
    else if (action === "stopDictation") stopDictation();
    else return;
    event.preventDefault();
  };

  return (
    <div className="flex flex-col gap-3 p-3">
      <label className="text-xs uppercase tracking-wider text-zinc-500" htmlFor="goal-input">
        Mission goal
      </label>
      <textarea
        id="goal-input"
        data-onboarding="goal-input"
        className="min-h-28 resize-y rounded border border-zinc-800 bg-zinc-950 p-2 text-sm text-zinc-100 outline-none focus:border-teal-600"
        placeholder="Describe what should be done on this computer…"
        value={walk.goal}
        onChange={(event) => setWalk((state) => typeGoal(state, event.target.value))}
        onKeyDown={onKeyDown}
      />
      <div className="flex gap-2 text-xs">
        <button
          type="button"
          disabled
          className="flex items-center gap-1 rounded border border-zinc-800 px-2 py-1 opacity-50"
        >
          <Sparkles size={14} /> Enhance
        </button>
        <button
          type="button"
          disabled
          className="flex items-center gap-1 rounded border border-zinc-800 px-2 py-1 opacity-50"
        >
          <Undo2 size={14} /> Undo
        </button>
        <button
          type="button"
          className="flex items-center gap-1 rounded border border-zinc-800 px-2 py-1 hover:bg-zinc-800"
          onClick={dictating ? stopDictation : startDictation}
        >
          <Mic size={14} /> {dictating ? "Stop" : "Speak"}
        </button>
      </div>
      <p id="define-flash" className="min-h-5 text-xs text-teal-300">
        {flashText ?? ""}
      </p>
    </div>
  );
}
