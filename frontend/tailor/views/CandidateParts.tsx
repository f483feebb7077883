// Parts of a candidate card: its goal text with Edit/Save, and the window picker of one surface.

import { useState } from "react";
import type { MissionCandidate, CandidateSurface } from "../candidates/candidateTypes";
import { bindingOptionLabel } from "../candidates/surfaceBinding";
import type { CandidateCardActions } from "./CandidateCard";

export const CARD_BUTTON = "rounded border border-zinc-700 px-2 py-0.5 text-xs hover:bg-zinc-800 disabled:opacity-40";
export function GoalText({ candidate, onSave }: { candidate: MissionCandidate; onSave: (text: string) => void }) {
  const [draft, setDraft] = useState<string | null>(null);
  if (draft === null)
    return (
      <div className="flex items-start gap-2">
        <p className="flex-1 whitespace-pre-wrap text-zinc-200">{candidate.goalText}</p>
        <button type="button" className={CARD_BUTTON} onClick={() => setDraft(candidate.goalText)}>
          Edit
        </button>
      </div>
    );
  return (
    <div className="flex items-start gap-2">
      <textarea
        aria-label="Goal text"
        className="flex-1 rounded bg-zinc-900 p-1"
        value={draft}
        onChange={(event) => setDraft(event.target.value)}
      />
      <button
        type="button"
        className={CARD_BUTTON}
        disabled={draft.trim() === ""}
        onClick={() => {
          onSave(draft.trim());
          setDraft(null);
        }}
      >
        Save
      </button>
    </div>
  );
}

export function SurfacePicker({
  candidate,
  surface,
  actions,
}: {
  candidate: MissionCandidate;
  surface: CandidateSurface;
  actions: CandidateCardActions;
}) {
  const ranked = actions.rankWindows(surface);
  const bound = surface.boundWindowId ?? "";
  return (
    <label className="flex items-center gap-2">
      <span className="min-w-24 text-zinc-400">{surface.label}</span>
      <select
        aria-label={`Window for ${surface.label}`}
        className="rounded bg-zinc-900 px-1"
        value={bound}
        onChange={(event) => {
          const choice = ranked.find((option) => option.windowId === event.target.value);
          void actions.bind(candidate.id, surface.id, choice?.windowId ?? null, choice?.locationId);
        }}
      >
        <option value="">{bound ? "Unbind" : "Choose a window…"}</option>
        {bound && !ranked.some((option) => option.windowId === bound) && <option value={bound}>{bound}</option>}
        {ranked.map((option) => (
          <option key={option.windowId} value={option.windowId}>
            {bindingOptionLabel(option)}
          </option>
        ))}
      </select>
    </label>
  );
}
