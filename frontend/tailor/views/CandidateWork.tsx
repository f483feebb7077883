// The card's buttons that work on the candidate's plan: compile and dry run, then the three
// promotions, which wait until the promotion gate is ok.

import type { MissionCandidate } from "../candidates/candidateTypes";
import type { CandidateActions } from "./candidateActions";
import { CARD_BUTTON } from "./CandidateParts";

interface WorkProps {
  candidate: MissionCandidate;
  work: CandidateActions;
  /** An action of this card is under way. */
  busy: boolean;
}

export function CompileButtons({ candidate, work, busy }: WorkProps) {
  return (
    <>
      <button type="button" className={CARD_BUTTON} disabled={busy} onClick={() => void work.compile(candidate.id)}>
        {candidate.planId ? "Recompile" : "Compile"}
      </button>
      <button
        type="button"
        className={CARD_BUTTON}
        disabled={busy || !candidate.recordingId}
        onClick={() => void work.dryRun(candidate.id)}
      >
        Dry run
      </button>
    </>
  );
}

export function PromoteButtons({ candidate, work, busy, gateOk }: WorkProps & { gateOk: boolean }) {
  const closed = !gateOk || busy;
  return (
    <>
      <button
        type="button"
        className={CARD_BUTTON}
        disabled={closed}
        onClick={() => void work.saveAsSkill(candidate.id)}
      >
        Save as skill
      </button>
      <button type="button" className={CARD_BUTTON} disabled={closed} onClick={() => work.schedule(candidate.id)}>
        Schedule
      </button>
      <button type="button" className={CARD_BUTTON} disabled={closed} onClick={() => work.queue(candidate.id)}>
        Queue
      </button>
    </>
  );
}
