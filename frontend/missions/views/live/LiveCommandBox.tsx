import { type KeyboardEvent, useMemo, useState } from "react";
import { detectScoutIntents, scoutIntentTheme } from "../../../plan/scoutIntents";
import { errorText } from "../../../common/errorText";
import type { FlashTone } from "../../../ui/flashMessage";
import { type RecognitionFactory, SPEECH_UNAVAILABLE, appendTranscript } from "../../../ui/dictation";
import { useDictation } from "../../../ui/useDictation";
import { commandKeyAction, startWalk, typeCommand, walkNewer, walkOlder } from "./commandWalk";
import { LiveIntentChips } from "./LiveIntentChips";
import { LIVE_TEXTS } from "./livePanelTexts";
import { ParticleField } from "./ParticleField";
import { LIVE_BUTTON } from "./livePanelStyles";

export const COMMAND_SOFT_LIMIT = 220;
const DICTATION_LANG = "en-US";

interface CommandBoxProps {
  /** Whether a command may be typed and sent now. */
  enabled: boolean;
  /** Whether Send and Observe are held back (paused or busy). */
  held: boolean;
  working: boolean;
  history: () => readonly string[];
  targetLabel?: string;
  refine: (text: string, options: { targetLabel?: string }) => Promise<string>;
  recognition: RecognitionFactory;
  flash: (text: string, tone?: FlashTone) => void;
  onSend: (text: string) => void;
  onObserve: () => void;
}

export function LiveCommandBox(props: CommandBoxProps) {
  const { enabled, held, working, history, flash } = props;
  const [walk, setWalk] = useState(() => startWalk(history(), ""));
  const [beforeEnhance, setBeforeEnhance] = useState<string | null>(null);
  const [enhancing, setEnhancing] = useState(false);
  const dictation = useDictation(props.recognition, { lang: DICTATION_LANG });
  const { dictating } = dictation;
  const intents = useMemo(() => detectScoutIntents(walk.text), [walk.text]);

  const send = () => {
    const text = walk.text;
    if (!enabled || held || !text.trim()) return;
    props.onSend(text);
    setWalk(startWalk([...history(), text], ""));
  };

  const enhance = async () => {
    if (enhancing) return;
    const draft = walk.text;
    setEnhancing(true);
    try {
      const result = await props.refine(draft, { targetLabel: props.targetLabel });
      if (result.trim() && result !== draft) {
        setBeforeEnhance(draft);
        setWalk((state) => typeCommand(state, result));
        flash(LIVE_TEXTS.enhanced);
      } else flash(LIVE_TEXTS.unchanged);
    } catch (error) {
      flash(errorText(error), "error");
    } finally {
      setEnhancing(false);
    }
  };

  const undo = () => {
    if (beforeEnhance === null) return;
    setWalk((state) => typeCommand(state, beforeEnhance));
    setBeforeEnhance(null);
    flash(LIVE_TEXTS.reverted);
  };

  const speak = () => {
    const base = walk.text;
    const started = dictation.start({
      onTranscript: (transcript) => setWalk((state) => typeCommand(state, appendTranscript(base, transcript))),
      onError: (text) => flash(text, "error"),
    });
    if (!started) flash(SPEECH_UNAVAILABLE);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    const box = event.currentTarget;
    const action = commandKeyAction(
      {
        key: event.key,
        ctrlKey: event.ctrlKey,
        shiftKey: event.shiftKey,
        selectionStart: box.selectionStart,
        selectionEnd: box.selectionEnd,
        length: box.value.length,
      },
      dictating,
    );
    if (action === "older") setWalk(walkOlder);
    else if (action === "newer") setWalk(walkNewer);
    else if (action === "stopDictation") dictation.stop();
    else if (action === "send") send();
    else return;
    event.preventDefault();
  };

  return (
    <div className="relative flex flex-col gap-2 overflow-hidden rounded border border-zinc-800 p-2">
      <ParticleField working={working} color={scoutIntentTheme(intents).color} />
      <LiveIntentChips matches={intents} />
      <textarea
        aria-label="Live command"
        className="relative min-h-16 resize-y rounded border border-zinc-800 bg-zinc-950 p-2 text-sm text-zinc-100"
        placeholder={LIVE_TEXTS.placeholder}
        value={walk.text}
        disabled={!enabled}
        onChange={(event) => setWalk((state) => typeCommand(state, event.target.value))}
        onKeyDown={onKeyDown}
      />
      <div className="relative flex flex-wrap items-center gap-1 text-xs">
        <button type="button" className={LIVE_BUTTON} disabled={enhancing} onClick={() => void enhance()}>
          Enhance
        </button>
        <button type="button" className={LIVE_BUTTON} disabled={beforeEnhance === null} onClick={undo}>
          Undo
        </button>
        <button type="button" className={LIVE_BUTTON} onClick={dictating ? dictation.stop : speak}>
          {dictating ? LIVE_TEXTS.stopDictation : "Speak"}
        </button>
        {dictating && <span className="text-teal-300">{LIVE_TEXTS.listening}</span>}
        <span className="ml-auto text-zinc-500" aria-label="Command length">
          {walk.text.length}/{COMMAND_SOFT_LIMIT}
        </span>
        <button type="button" className={LIVE_BUTTON} disabled={held || !enabled || !walk.text.trim()} onClick={send}>
          Send
        </button>
        <button type="button" className={LIVE_BUTTON} disabled={held} onClick={props.onObserve}>
          Observe
        </button>
      </div>
    </div>
  );
}
