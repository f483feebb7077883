import { useState } from "react";
import { type MacroRecording, normalizeTags } from "../macroRecording";

export interface NotesEditorProps {
  recording: MacroRecording;
  onSave: (next: MacroRecording) => void;
  onCancel: () => void;
}

/** Notes and comma-separated tags (at most 8, each at most 24 characters, lower-cased, no repeats). */
export function NotesEditor({ recording, onSave, onCancel }: NotesEditorProps) {
  const [notes, setNotes] = useState(recording.notes ?? "");
  const [tags, setTags] = useState((recording.tags ?? []).join(", "));
  const save = () => {
    const next: MacroRecording = { ...recording, tags: normalizeTags(tags.split(",")) };
    if (notes.trim()) next.notes = notes;
    else delete next.notes;
    onSave(next);
  };
  return (
    <div className="mt-1 space-y-1">
      <textarea
        aria-label="Notes"
        value={notes}
        onChange={(event) => setNotes(event.target.value)}
        className="w-full rounded border border-zinc-700 bg-zinc-950 p-1 text-xs"
      />
      <input
        aria-label="Tags"
        placeholder="tags, comma-separated"
        value={tags}
        onChange={(event) => setTags(event.target.value)}
        className="w-full rounded border border-zinc-700 bg-zinc-950 p-1 text-xs"
      />
      <div className="flex gap-2 text-xs">
        <button type="button" onClick={save}>
          Save notes
        </button>
        <button type="button" onClick={onCancel}>
          Cancel
        </button>
      </div>
    </div>
  );
}
