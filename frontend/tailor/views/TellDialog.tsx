// Tell: a routine typed or dictated in the user's own words, saved as a note Tailor reads. Each
// dictation run is one spoken segment, kept with the moment it began.

import { Mic } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { errorText } from "../../common/errorText";
import type { SpokenSegment } from "../compose/spokenSteps";
import type { TailorDocument } from "../orgModel/orgModelTypes";
import { receiptToast } from "../import/receiptToast";
import { type RecognitionFactory, SPEECH_UNAVAILABLE, appendTranscript } from "../../ui/dictation";
import { useDictation } from "../../ui/useDictation";
import { noteSegments } from "./tour/noteSegments";
import type { PanelImport } from "./tailorPanelServices";

export const TELL_QUESTIONS = [
  "What do you do every week?",
  "Walk me through your most tedious task",
  "What happens when a new customer signs up?",
  "Which tools do you use, and for what?",
  "What do you check first thing every morning?",
  "How does month-end close work?",
] as const;

const RECENT_NOTES = 6;
const BUTTON = "rounded border border-zinc-700 px-2 py-1 text-xs hover:bg-zinc-800 disabled:opacity-40";

export interface TellDialogProps {
  imports: Pick<PanelImport, "importNote">;
  documents: readonly TailorDocument[];
  recognition: RecognitionFactory;
  notify: (text: string) => void;
  onClose: () => void;
  now?: () => number;
}

export const recentNotes = (documents: readonly TailorDocument[]) =>
  documents
    .filter((document) => document.sourceKind === "note")
    .sort((a, b) => b.importedAt - a.importedAt)
    .slice(0, RECENT_NOTES);

export function TellDialog({ imports, documents, recognition, notify, onClose, now = Date.now }: TellDialogProps) {
  const [text, setText] = useState("");
  const [title, setTitle] = useState("");
  const [localOnly, setLocalOnly] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const dictated = useRef<SpokenSegment[]>([]);
  const run = useRef<{ atMs: number; transcript: string } | null>(null);
  const opened = useMemo(() => now(), [now]);
  const dictation = useDictation(recognition);
  const notes = recentNotes(documents);

  // A run that ended (stopped, or the recognizer gave up) becomes one segment.
  useEffect(() => {
    if (dictation.dictating || !run.current) return;
    const { atMs, transcript } = run.current;
    run.current = null;
    if (transcript.trim()) dictated.current.push({ atMs, text: transcript.trim() });
  }, [dictation.dictating]);

  const toggleMicrophone = () => {
    if (dictation.dictating) return dictation.stop();
    setProblem(null);
    const base = text;
    const current = { atMs: now() - opened, transcript: "" };
    run.current = current;
    const started = dictation.start({
      onTranscript: (transcript) => {
        current.transcript = transcript;
        setText(appendTranscript(base, transcript));
      },
      onError: setProblem,
    });
    if (!started) {
      run.current = null;
      setProblem(SPEECH_UNAVAILABLE);
    }
  };

  const save = async () => {
    if (!text.trim() || saving) return;
    if (dictation.dictating) dictation.stop();
    setSaving(true);
    setProblem(null);
    const pending = run.current?.transcript.trim();
    const said = pending ? [...dictated.current, { atMs: run.current!.atMs, text: pending }] : dictated.current;
    const segments = noteSegments(text, said);
    try {
      const receipt = await imports.importNote(text, title.trim() || undefined, {
        ...(segments && { segments }),
        spoken: !!segments,
        localOnly,
      });
      if (receipt) notify(receiptToast(receipt));
      dictated.current = [];
      run.current = null;
      setText("");
      setTitle("");
    } catch (error) {
      setProblem(errorText(error));
    } finally {
      setSaving(false);
    }
  };

  return (
    <section
      role="dialog"
      aria-label="Tell Tailor"
      className="flex flex-col gap-2 rounded border border-zinc-700 p-3 text-xs text-zinc-300"
    >
      <h3 className="text-sm font-medium text-zinc-100">Tell Tailor how something works</h3>
      <div className="flex flex-wrap gap-1" aria-label="Suggested questions">
        {TELL_QUESTIONS.map((question) => (
          <button
            key={question}
            type="button"
            className="rounded-full border border-zinc-700 px-2 py-0.5 text-[11px] text-zinc-400 hover:text-zinc-100"
            onClick={() =>
              setText((current) => (current.trim() ? `${current.trimEnd()}\n\n${question}\n` : `${question}\n`))
            }
          >
            {question}
          </button>
        ))}
      </div>
      <label className="flex flex-col gap-1">
        Title (optional)
        <input
          className="rounded border border-zinc-700 bg-zinc-900 px-2 py-1"
          value={title}
          onChange={(event) => setTitle(event.target.value)}
        />
      </label>
      <div className="flex items-start gap-2">
        <textarea
          aria-label="Your routine"
          className="min-h-28 flex-1 rounded border border-zinc-700 bg-zinc-900 px-2 py-1"
          placeholder="First I open…, then I…"
          value={text}
          onChange={(event) => setText(event.target.value)}
        />
        <button
          type="button"
          aria-label={dictation.dictating ? "Stop dictation" : "Dictate"}
          aria-pressed={dictation.dictating}
          className={`${BUTTON} ${dictation.dictating ? "animate-pulse border-red-500 text-red-300" : ""}`}
          onClick={toggleMicrophone}
        >
          <Mic size={14} />
        </button>
      </div>
      {problem && (
        <p className="text-amber-300" data-testid="tell-problem">
          {problem}
        </p>
      )}
      <label className="flex items-center gap-2">
        <input type="checkbox" checked={localOnly} onChange={(event) => setLocalOnly(event.target.checked)} />
        Keep this note local-only (never sent to a cloud model)
      </label>
      <div className="flex gap-2">
        <button type="button" className={BUTTON} disabled={!text.trim() || saving} onClick={() => void save()}>
          Save note
        </button>
        <button type="button" className={BUTTON} onClick={onClose}>
          Close
        </button>
      </div>
      {notes.length > 0 && (
        <div className="flex flex-col gap-0.5" data-testid="tell-recent">
          <p className="text-zinc-500">Recently told</p>
          {notes.map((note) => (
            <p key={note.id} className="truncate" title={note.name}>
              {note.name} · {new Date(note.importedAt).toLocaleDateString()}
            </p>
          ))}
        </div>
      )}
    </section>
  );
}
