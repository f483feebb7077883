import { memo } from "react";
import type { MacroRecording } from "../macroRecording";
import { type CardFacts, HEALTH_LABELS, cardLine, scoreTitle, scoreTone, windowChips } from "./libraryModel";
import { NotesEditor } from "./NotesEditor";

export type CardAction = "chain" | "replay" | "queue" | "timeline" | "schedule" | "plan" | "notes" | "delete";

export interface MacroCardProps {
  recording: MacroRecording;
  facts: CardFacts;
  now: number;
  /** The position in the chain selection, from 1. */
  chainIndex: number | null;
  editingNotes: boolean;
  /** Actions the view offers; a missing one is not shown. */
  offered: ReadonlySet<CardAction>;
  /** Set while the engine runs: the actions that load a plan are off with this title. */
  busyTitle: string | null;
  onAction: (action: CardAction, recording: MacroRecording) => void;
  onSaveNotes: (next: MacroRecording) => void;
  onTag: (tag: string) => void;
}

const TONE_CLASS = { green: "bg-emerald-700", amber: "bg-amber-600", red: "bg-red-700" } as const;
const BUTTON = "rounded border border-zinc-700 px-1.5 py-0.5 hover:bg-zinc-800 disabled:opacity-40";
const LOADS_PLAN: ReadonlySet<CardAction> = new Set(["replay", "plan"]);

const ACTION_LABELS: [CardAction, string][] = [
  ["replay", "Replay"],
  ["queue", "Queue"],
  ["timeline", "Timeline"],
  ["schedule", "Schedule"],
  ["plan", "Load as plan"],
  ["notes", "Edit notes"],
  ["delete", "Delete"],
];

function MacroCardView(props: MacroCardProps) {
  const { recording, facts, chainIndex, offered, busyTitle, onAction } = props;
  const tone = scoreTone(facts.score);
  const { chips, more } = windowChips(recording);
  return (
    <li className="space-y-1 rounded border border-zinc-800 p-2 text-xs" data-recording={recording.recordingId}>
      <div className="flex items-center gap-2">
        <span className="flex-1 font-medium text-zinc-100">{recording.displayName}</span>
        <span
          className={`rounded px-1 text-white ${TONE_CLASS[tone]}`}
          data-tone={tone}
          title={scoreTitle(facts)}
          aria-label="Fidelity score"
        >
          {facts.score}
        </span>
        <span className="text-zinc-400">{HEALTH_LABELS[facts.health]}</span>
      </div>
      <div className="text-zinc-500">{cardLine(recording, facts, props.now)}</div>
      {facts.health === "drifting" && <div className="text-amber-400">Heal on next replay</div>}
      <div className="flex flex-wrap gap-1">
        {chips.map((chip, i) => (
          <span key={i} className="rounded bg-zinc-800 px-1 text-zinc-300">
            {chip}
          </span>
        ))}
        {more > 0 && <span className="text-zinc-500">+{more} more</span>}
      </div>
      {recording.notes && <p className="text-zinc-400">{recording.notes}</p>}
      {(recording.tags ?? []).length > 0 && (
        <div className="flex flex-wrap gap-1">
          {(recording.tags ?? []).map((tag) => (
            <button key={tag} type="button" className="text-teal-400" onClick={() => props.onTag(tag)}>
              #{tag}
            </button>
          ))}
        </div>
      )}
      <div className="flex flex-wrap gap-1">
        <button
          type="button"
          className={`${BUTTON} ${chainIndex !== null ? "border-teal-500" : ""}`}
          aria-pressed={chainIndex !== null}
          onClick={() => onAction("chain", recording)}
        >
          {chainIndex !== null ? `Chain ${chainIndex}` : "Chain"}
        </button>
        {ACTION_LABELS.filter(([action]) => offered.has(action)).map(([action, label]) => {
          const blocked = busyTitle !== null && LOADS_PLAN.has(action);
          return (
            <button
              key={action}
              type="button"
              className={BUTTON}
              disabled={blocked}
              title={blocked ? busyTitle : undefined}
              onClick={() => onAction(action, recording)}
            >
              {label}
            </button>
          );
        })}
      </div>
      {props.editingNotes && (
        <NotesEditor recording={recording} onSave={props.onSaveNotes} onCancel={() => onAction("notes", recording)} />
      )}
    </li>
  );
}

export const MacroCard = memo(MacroCardView);
