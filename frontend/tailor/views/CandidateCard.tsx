// One mission candidate: its badges, why Tailor proposes it, its goal text, the windows it needs
// and what can be done with it. Quotes come from the user's documents and are shown as text.

import { Suspense, lazy } from "react";
import type { MissionCandidate, CandidateSurface, BindingCandidate } from "../candidates/candidateTypes";
import type { Evidence } from "../orgModel/orgModelTypes";
import { useService } from "../../ui/useService";
import type { CandidateActions, CardActivity } from "./candidateActions";
import { ACTION_TEXT } from "./candidateActionTexts";
import { CARD_BUTTON as BUTTON, GoalText, SurfacePicker } from "./CandidateParts";
import { CompileButtons, PromoteButtons } from "./CandidateWork";
import { READINESS_BADGES } from "./panelModel";
import { allBound } from "../candidates/candidateSurfaces";

export const MAX_CARD_QUOTES = 4;

export interface CandidateCardActions {
  dismiss(id: string): void;
  restore(id: string): void;
  editGoalText(id: string, text: string): void;
  bind(candidateId: string, surfaceId: string, windowId: string | null, locationId?: string): Promise<void>;
  rankWindows(surface: CandidateSurface): BindingCandidate[];
  gateReasons(candidate: MissionCandidate): string[];
  openInDefine?(historyEntryId: string): void;
  runPlan?(historyEntryId: string): void;
  notify(text: string): void;
  showEvidence(evidence: Evidence): void;
  /** Opens the walkthrough dialog on the candidate. */
  walk?(id: string): void;
  /** Compiling, dry runs, plan edits and promotions; absent without the app's services. */
  work?: CandidateActions;
}

// The plan editor is the Define view's, a chunk of its own that only compiled cards need.
const CandidatePlan = lazy(() => import("./CandidatePlan").then((module) => ({ default: module.CandidatePlan })));

const NO_CHANGES = () => () => undefined;
const IDLE: CardActivity = { status: {}, busy: new Set() };
const idle = () => IDLE;

const SOURCE_BADGES: Partial<Record<MissionCandidate["sourcing"], string>> = {
  supporting: "run artifacts only",
  conversation: "from chat history",
};

export function CandidateCard({ candidate, actions }: { candidate: MissionCandidate; actions: CandidateCardActions }) {
  const withPlan = (run?: (historyEntryId: string) => void) => () => {
    if (!candidate.planId || !candidate.historyEntryId) return actions.notify(ACTION_TEXT.compileFirst);
    run?.(candidate.historyEntryId);
  };
  const { work } = actions;
  const activity = useService(work?.subscribe ?? NO_CHANGES, work?.getSnapshot ?? idle);
  const busy = activity.busy.has(candidate.id);
  const status = work?.statusOf(candidate);
  const plan = work?.planOf(candidate);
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
        {work && <CompileButtons candidate={candidate} work={work} busy={busy} />}
        <button type="button" className={BUTTON} onClick={withPlan(actions.openInDefine)}>
          Open in Define
        </button>
        <button type="button" className={BUTTON} onClick={withPlan(actions.runPlan)}>
          Run now
        </button>
        {work && <PromoteButtons candidate={candidate} work={work} busy={busy} gateOk={reasons.length === 0} />}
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
      {status && (
        <p className="text-zinc-300" data-testid="candidate-status">
          {status}
        </p>
      )}
      {reasons.length > 0 && (
        <p className="text-zinc-500" data-testid="candidate-gate">
          {ACTION_TEXT.gatePrefix}
          {reasons.join("; ")}
        </p>
      )}
      {plan && work && (
        <Suspense fallback={null}>
          <CandidatePlan plan={plan} onEdit={(next) => work.editPlan(candidate.id, next)} onNotice={actions.notify} />
        </Suspense>
      )}
    </li>
  );
}
