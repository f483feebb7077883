import type { MissionCandidate } from "../candidates/candidateTypes";
import type { OrgProcess } from "../orgModel/orgModelTypes";
import { type CandidateCardActions, CandidateCard } from "./CandidateCard";
import {
  CANDIDATE_FILTERS,
  type CandidateFilter,
  candidatesInView,
  liveCandidateCount,
  processesWithoutCandidate,
} from "./panelModel";

export const NO_CANDIDATES_IN_VIEW =
  "No candidates in this view. Press Re-synthesize in the header to rebuild them from the org model (zero tokens).";

export interface CandidatesTabProps {
  candidates: readonly MissionCandidate[];
  processes: readonly OrgProcess[];
  filter: CandidateFilter;
  onFilter: (filter: CandidateFilter) => void;
  actions: CandidateCardActions;
}

export function CandidatesTab({ candidates, processes, filter, onFilter, actions }: CandidatesTabProps) {
  const shown = candidatesInView(candidates, filter);
  const documented = processesWithoutCandidate(processes, candidates);
  return (
    <section className="flex flex-col gap-2" data-testid="tailor-candidates">
      <h3 className="text-sm font-medium text-zinc-100">Mission candidates ({liveCandidateCount(candidates)})</h3>
      <div role="group" aria-label="Candidate filter" className="flex flex-wrap gap-1">
        {(Object.keys(CANDIDATE_FILTERS) as CandidateFilter[]).map((name) => (
          <button
            key={name}
            type="button"
            aria-pressed={name === filter}
            className={`rounded px-2 py-0.5 text-xs ${name === filter ? "bg-teal-900 text-teal-100" : "bg-zinc-800 text-zinc-300"}`}
            onClick={() => onFilter(name)}
          >
            {CANDIDATE_FILTERS[name].label}
          </button>
        ))}
      </div>
      {shown.length === 0 ? (
        <p className="text-xs text-zinc-500">{NO_CANDIDATES_IN_VIEW}</p>
      ) : (
        <ul className="flex flex-col gap-2">
          {shown.map((candidate) => (
            <CandidateCard key={candidate.id} candidate={candidate} actions={actions} />
          ))}
        </ul>
      )}
      {documented.length > 0 && (
        <div className="text-xs text-zinc-400" data-testid="tailor-not-automatable">
          <h4 className="font-medium text-zinc-200">Documented, not automatable (yet)</h4>
          <ul>
            {documented.map((process) => (
              <li key={process.id}>
                {process.name} · {Math.round(process.automatability * 100)}% · {process.automatabilityReason}
              </li>
            ))}
          </ul>
        </div>
      )}
    </section>
  );
}
