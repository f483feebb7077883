// One mission candidate: its badges, why Tailor proposes it, its goal text, the windows it needs
// and what can be done with it. Quotes come from the user's documents and are shown as text.

import { useState } from "react";
import type { MissionCandidate, CandidateSurface, BindingCandidate } from "../../tailor/candidates/candidateTypes";
import type { Evidence } from "../../tailor/orgModel/orgModelTypes";
import { READINESS_BADGES } from "./panelModel";
import { allBound } from "../../tailor/candidates/candidateSurfaces";

export const COMPILE_FIRST = "Compile the candidate first.";
export const MAX_CARD_QUOTES = 4;

export interface CandidateCardActions {
  dismiss(id: string): void;
  restore(id: string): void;
  editGoalText(id: string, text: string): void;
  bind(candidateId: string, surfaceId: string, windowId: string | null, locationId?: string): void;
  rankWindows(surface: CandidateSurface): BindingCandidate[];
  gateReasons(candidate: MissionCandidate): string[];
  openInDefine?(historyEntryId: string): void;
  runPlan?(historyEntryId: string): void;
  notify(text: string): void;
  showEvidence(evidence: Evidence): void;
  /** Opens the walkthrough dialog on the candidate. */
  walk?(id: string): void;
}

const SOURCE_BADGES: Partial<Record<MissionCandidate["sourcing"], string>> = {
  supporting: "run artifacts only",
  conversation: "from chat history",
};

const BUTTON = "rounded border border-zinc-700 px-2 py-0.5 text-xs hover:bg-zinc-800 disabled:opacity-40";

function GoalText({ candidate, onSave }: { candidate: MissionCandidate; onSave: (text: string) => void }) {
  const [draft, setDraft] = useState<string | null>(null);
  if (draft === null)
    return (
      <div className="flex items-start gap-2">
        <p className="flex-1 whitespace-pre-wrap text-zinc-200">{candidate.goalText}</p>
        <button type="button" className={BUTTON} onClick={() => setDraft(candidate.goalText)}>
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
        className={BUTTON}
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

function SurfacePicker({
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
          actions.bind(candidate.id, surface.id, choice?.windowId ?? null, choice?.locationId);
        }}
      >
        <option value="">{bound ? "Unbind" : "Choose a window…"}</option>
        {bound && !ranked.some((option) => option.windowId === bound) && <option value={bound}>{bound}</option>}
        {ranked.map((option) => (
          <option key={option.windowId} value={option.windowId}>
            {`${option.title} — ${option.process} (${option.via})`}
          </option>
        ))}
      </select>
    </label>
  );
}

export function CandidateCard({ candidate, actions }: { candidate: MissionCandidate; actions: CandidateCardActions }) {
  const withPlan = (run?: (historyEntryId: string) => void) => () => {
    if (!candidate.planId || !candidate.historyEntryId) return actions.notify(COMPILE_FIRST);
    run?.(candidate.historyEntryId);
  };
  const reasons = actions.gateReasons(candidate);
  const closed = candidate.readiness === "dismissed" || candidate.readiness === "superseded";
  return (
    <li className="flex flex-col gap-2 rounded border border-zinc-800 p-3 text-xs" data-testid="tailor-candidate">
      <div className="flex flex-wrap items-center gap-2">
        <span className="font-medium text-zinc-100">{candidate.title}</span>
        <span className="rounded bg-zinc-800 px-1.5" data-testid="candidate-readiness">
          {READINESS_BADGES[candidate.readiness]}
        </span>
        <span>automatable {Math.round(candidate.automatability * 100)}%</span>
        <span>confidence {candidate.confidence}</span>
        {candidate.suggestedCadence && <span>{candidate.suggestedCadence}</span>}
        <span>v{candidate.version}</span>
        {candidate.userEdited && <span className="text-amber-300">edited</span>}
        {SOURCE_BADGES[candidate.sourcing] && (
          <span className="rounded bg-zinc-800 px-1.5">{SOURCE_BADGES[candidate.sourcing]}</span>
        )}
      </div>
      {candidate.note && <p className="text-zinc-400">{candidate.note}</p>}
      {candidate.diffNote && <p className="text-amber-200">Changed since the last version: {candidate.diffNote}</p>}
      <p className="text-zinc-400">{candidate.rationale}</p>
      <GoalText candidate={candidate} onSave={(text) => actions.editGoalText(candidate.id, text)} />
      {candidate.evidence.length > 0 && (
        <ul className="flex flex-col gap-1 border-l border-zinc-700 pl-2 text-zinc-400">
          {candidate.evidence.slice(0, MAX_CARD_QUOTES).map((evidence, index) => (
            <li key={index}>
              <button
                type="button"
                className="text-left italic hover:text-zinc-200"
                onClick={() => actions.showEvidence(evidence)}
              >
                “{evidence.quote}”
              </button>
            </li>
          ))}
        </ul>
      )}
      {candidate.surfaces.length > 0 && (
        <div className="flex flex-col gap-1">
          {candidate.surfaces.map((surface) => (
            <SurfacePicker key={surface.id} candidate={candidate} surface={surface} actions={actions} />
          ))}
        </div>
      )}
      <div className="flex flex-wrap gap-2">
        {/* Walking needs every window the candidate works in bound to a tracked window. */}
        <button
          type="button"
          className={BUTTON}
          disabled={!actions.walk || !allBound(candidate.surfaces)}
          onClick={() => actions.walk?.(candidate.id)}
        >
          Walk it
        </button>
        <button type="button" className={BUTTON} onClick={withPlan(actions.openInDefine)}>
          Open in Define
        </button>
        <button type="button" className={BUTTON} onClick={withPlan(actions.runPlan)}>
          Run now
        </button>
        {closed ? (
          candidate.readiness === "dismissed" && (
            <button type="button" className={BUTTON} onClick={() => actions.restore(candidate.id)}>
              Restore
            </button>
          )
        ) : (
          <button type="button" className={BUTTON} onClick={() => actions.dismiss(candidate.id)}>
            Dismiss
          </button>
        )}
      </div>
      {reasons.length > 0 && (
        <p className="text-zinc-500" data-testid="candidate-gate">
          Promotion gate: {reasons.join("; ")}
        </p>
      )}
    </li>
  );
}
