import { useService } from "../../../ui/useService";
import { type TailorCandidateSource, openCandidateCount } from "../../../tailor/candidates/openCandidates";

/** The Define view's road to Tailor's proposals: shown while any candidate is still open. */
export interface TailorCandidatesLink {
  source: TailorCandidateSource;
  open(): void;
}

export const candidatesReadyText = (count: number) => `${count} mission candidate(s) ready in Tailor`;

export function TailorCandidatesBanner({ link }: { link: TailorCandidatesLink }) {
  const count = useService(link.source.subscribe, () => openCandidateCount(link.source.list()));
  if (count <= 0) return null;
  return (
    <button
      type="button"
      data-testid="tailor-candidates-banner"
      className="rounded border border-teal-800 bg-teal-950/40 px-2 py-1 text-left text-xs text-teal-200 hover:bg-teal-900/40"
      onClick={() => link.open()}
    >
      {candidatesReadyText(count)}
    </button>
  );
}
