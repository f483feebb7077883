import { useState } from "react";
import type { MacroRecording } from "../macroRecording";
import {
  type TimelineDraft,
  bindParameter,
  clearParameter,
  deleteStep,
  editText,
  insertWait,
  insertWaitFor,
  maskText,
  moveStep,
  parametersOfStep,
  proposeParameter,
  revertToRevision,
  saveTimeline,
  savedText,
  startDraft,
  toggleApproval,
} from "./timelineEdit";
import { TimelineStepRow } from "./TimelineStepRow";

export interface TimelineEditorProps {
  recording: MacroRecording;
  now: () => number;
  onStore: (next: MacroRecording) => void;
  onMessage: (text: string) => void;
  onClose: () => void;
}

const BUTTON = "rounded border border-zinc-700 px-2 py-0.5 disabled:opacity-40";

/** One recording's steps and parameters, edited on a copy; the save stores a new revision. */
export function TimelineEditor({ recording, now, onStore, onMessage, onClose }: TimelineEditorProps) {
  const [draft, setDraft] = useState<TimelineDraft>(() => startDraft(recording));
  const [note, setNote] = useState("");
  const edit = (change: (current: TimelineDraft) => TimelineDraft) => setDraft((current) => change(current));
  const store = (next: MacroRecording) => {
    onStore(next);
    setDraft(startDraft(next));
    setNote("");
    onMessage(savedText(next));
  };
  const save = () => store(saveTimeline(recording, draft, note, now()));
  const revert = (revision: number) => {
    const next = revertToRevision(recording, revision, now());
    if (next) store(next);
  };
  const revisions = recording.revisions ?? [];
  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/60">
      <div
        role="dialog"
        aria-label={`Timeline — ${recording.displayName}`}
        className="max-h-[85vh] w-[min(900px,92vw)] space-y-2 overflow-y-auto rounded-lg border border-zinc-800 bg-zinc-900 p-4 text-xs"
      >
        <div className="flex items-center justify-between">
          <h3 className="text-sm font-semibold">Timeline — {recording.displayName}</h3>
          <button type="button" className={BUTTON} onClick={onClose}>
            Close
          </button>
        </div>
        <ol className="space-y-1">
          {draft.steps.map((step, index) => (
            <TimelineStepRow
              key={step.seq}
              step={step}
              position={index + 1}
              last={index === draft.steps.length - 1}
              parameters={parametersOfStep(draft, step.seq)}
              bindable={proposeParameter(draft, index) !== null}
              onMove={(delta) => edit((d) => moveStep(d, index, delta))}
              onDelete={() => edit((d) => deleteStep(d, index))}
              onToggleApproval={() => edit((d) => toggleApproval(d, index))}
              onEditText={(text) => edit((d) => editText(d, index, text))}
              onMask={() => edit((d) => maskText(d, index))}
              onInsertWait={(ms) => edit((d) => insertWait(d, index, ms))}
              onInsertWaitFor={(condition) => edit((d) => insertWaitFor(d, index, condition))}
              onBind={(existingId) => edit((d) => bindParameter(d, index, existingId))}
              onClearParameter={(id) => edit((d) => clearParameter(d, id, step.seq))}
            />
          ))}
        </ol>
        <div className="flex items-center gap-2">
          <input
            aria-label="Revision note"
            placeholder="Timeline edit"
            value={note}
            onChange={(event) => setNote(event.target.value)}
            className="flex-1 rounded border border-zinc-700 bg-zinc-950 px-1"
          />
          <button type="button" className={BUTTON} disabled={!draft.changed} onClick={save}>
            Save
          </button>
        </div>
        <section aria-label="Revisions">
          <h4 className="font-semibold">Revisions</h4>
          {revisions.length === 0 ? (
            <p className="text-zinc-500">
              No revisions yet — the first save snapshots the original capture as revision 0.
            </p>
          ) : (
            <ul>
              {revisions.map((revision) => (
                <li key={revision.revision} className="flex items-center gap-2">
                  <span>
                    #{revision.revision} {revision.note} · {new Date(revision.at).toLocaleString()} ·{" "}
                    {revision.steps.length} steps
                  </span>
                  <button type="button" className={BUTTON} onClick={() => revert(revision.revision)}>
                    Revert to revision {revision.revision}
                  </button>
                </li>
              ))}
            </ul>
          )}
        </section>
      </div>
    </div>
  );
}
