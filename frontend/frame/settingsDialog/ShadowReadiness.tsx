// Whether the verdict history says enforcement can be trusted: under Shadow a ready history offers the
// promotion, and under Shadow or Enforce a history that is not ready lists its blockers. Enforce adds its
// warning. Off shows nothing.

import { verificationReadiness } from "../../missions/engine/verification/readiness";
import type { VerificationEnforcement } from "../../settings/settingsRecord";
import { useService } from "../../ui/useService";
import type { SettingsDialogServices } from "./dialogServices";

const wholePercent = (rate: number | null) => (rate === null ? "—" : `${Math.round(rate * 100)}%`);

export function ShadowReadiness({
  enforcement,
  verdicts,
  onPromote,
}: {
  enforcement: VerificationEnforcement;
  verdicts: SettingsDialogServices["verdicts"];
  onPromote: () => void;
}) {
  const readiness = useService(verdicts.subscribe, () => verificationReadiness(verdicts.list()));
  if (enforcement === "off") return null;
  const { totals } = readiness;
  const status =
    readiness.ready && enforcement === "shadow" ? (
      <div role="status" aria-label="Shadow readiness" className="flex items-center gap-2 text-xs text-emerald-300">
        <span className="flex-1">
          Shadow verification looks stable ({totals.verdicts} verdicts across {totals.runs} runs, fail rate{" "}
          {wholePercent(readiness.failRate)}). You can promote to Enforce.
        </span>
        <button
          type="button"
          className="shrink-0 rounded bg-teal-600 px-2 py-1 text-white hover:bg-teal-500"
          onClick={onPromote}
        >
          Promote to Enforce
        </button>
      </div>
    ) : readiness.ready ? null : (
      <div role="status" aria-label="Shadow readiness" className="text-xs text-zinc-400">
        <p>Not yet ready to enforce (across all runs):</p>
        <ul className="list-disc pl-4">
          {readiness.blockers.map((blocker) => (
            <li key={blocker}>{blocker}</li>
          ))}
        </ul>
      </div>
    );
  if (enforcement === "shadow") return status;
  return (
    <>
      {status}
      <p className="text-xs text-amber-400">
        Enforce can fail or escalate a step when a post-condition can't be confirmed. Soak in Shadow first and review
        the verdict history before enabling.
      </p>
    </>
  );
}
