import { useMemo, useState } from "react";
import type { RunTrace } from "../../plan/run";
import type { CriticalStepVerdict, DistillGate, GateOptions } from "../skills/distillGate";
import type { DistillResult } from "../skills/skillDistiller";
import type { VerificationPolicy } from "../skills/skillTypes";
import { plural } from "./panelText";
import { PanelButton } from "./PanelParts";
import { type ReviewedParameter, type SkillReview, provenanceLine } from "./skillsPanelModel";

export interface SkillReviewDialogProps {
  result: DistillResult;
  trace: RunTrace;
  evaluateGate(trace: RunTrace, options: GateOptions): DistillGate;
  onCancel(): void;
  onSave(review: SkillReview): void;
}

const FIELD = "rounded border border-zinc-700 bg-zinc-950 p-0.5";
const POLICIES: readonly VerificationPolicy[] = ["strict", "standard", "lenient"];

function WaiveToggle({ label, on, toggle }: { label: string; on: boolean; toggle: () => void }) {
  return (
    <label className="flex items-center gap-0.5 text-amber-300">
      <input type="checkbox" checked={on} onChange={toggle} />
      {label}
    </label>
  );
}

function CriticalStepRow({ entry, toggle }: { entry: CriticalStepVerdict; toggle: () => void }) {
  const status = entry.waived ? "waived" : entry.verdict;
  const waivable = entry.hasDerivedProbe || entry.verdict === "unverifiable";
  return (
    <li className="flex items-center gap-1" data-step={entry.stepId}>
      <span className="text-zinc-200">{entry.stepId}</span>
      <span className="text-zinc-500">{entry.action}</span>
      <span className={status === "failed" ? "text-red-400" : "text-zinc-300"}>{status}</span>
      {entry.hasDerivedProbe && <span className="text-teal-400">probe</span>}
      {waivable && (
        <WaiveToggle
          label={entry.noCheapProbe && !entry.hasDerivedProbe ? "no probe — waive?" : "waive"}
          on={entry.waived}
          toggle={toggle}
        />
      )}
    </li>
  );
}

function ParameterRow({
  parameter,
  change,
}: {
  parameter: ReviewedParameter;
  change: (p: Partial<ReviewedParameter>) => void;
}) {
  return (
    <li className="flex flex-wrap items-center gap-1" data-parameter={parameter.id}>
      <input
        type="checkbox"
        aria-label={`Include \${${parameter.id}}`}
        checked={parameter.included}
        onChange={(e) => change({ included: e.target.checked })}
      />
      <code className="text-teal-300">{`\${${parameter.id}}`}</code>
      <span className="text-zinc-500">{parameter.kind}</span>
      <input
        aria-label={`Label of ${parameter.id}`}
        className={FIELD}
        value={parameter.label}
        onChange={(e) => change({ label: e.target.value })}
      />
      <input
        aria-label={`Default of ${parameter.id}`}
        className={FIELD}
        value={parameter.defaultValue}
        onChange={(e) => change({ defaultValue: e.target.value })}
      />
    </li>
  );
}

/** "Review skill before saving": name, gate, verification and waivers, parameters and provenance. */
export function SkillReviewDialog({ result, trace, evaluateGate, onCancel, onSave }: SkillReviewDialogProps) {
  const { draft } = result;
  const [name, setName] = useState(draft.name);
  const [policy, setPolicy] = useState<VerificationPolicy>(draft.verificationPolicy);
  const [waived, setWaived] = useState<ReadonlySet<string>>(
    () => new Set(draft.provenance.filter((entry) => entry.verificationWaived).map((entry) => entry.stepId)),
  );
  const [parameters, setParameters] = useState<ReviewedParameter[]>(() =>
    draft.parameters.map((p) => ({ ...p, included: true })),
  );
  // A change of policy or of a waiver re-evaluates the gate at once.
  const gate = useMemo(
    () => evaluateGate(trace, { policy, plan: draft.plan, waivedStepIds: waived }),
    [evaluateGate, trace, policy, draft.plan, waived],
  );
  const critical = gate.criticalVerdicts;
  const derived = draft.verificationPending || critical.some((entry) => entry.hasDerivedProbe);
  const toggleWaiver = (stepId: string) => {
    const next = new Set(waived);
    if (next.has(stepId)) next.delete(stepId);
    else next.add(stepId);
    setWaived(next);
  };

  return (
    <div
      role="dialog"
      aria-label="Review skill before saving"
      className="flex flex-col gap-2 rounded border border-zinc-700 bg-zinc-900 p-2"
    >
      <h3 className="font-semibold text-zinc-100">Review skill before saving</h3>
      <label className="flex flex-col gap-0.5">
        <span className="text-zinc-400">Skill name</span>
        <input className={FIELD} value={name} onChange={(e) => setName(e.target.value)} />
      </label>
      {!gate.ok && (
        <div
          role="note"
          aria-label="Not a clean baseline"
          className="rounded border border-amber-700 p-1.5 text-amber-200"
        >
          <p className="font-semibold">Not a clean baseline</p>
          <ul className="list-disc pl-4">
            {gate.reasons.map((reason) => (
              <li key={reason}>{reason}</li>
            ))}
          </ul>
          <p>You can still save it, but a drifty baseline distills a drifty skill.</p>
        </div>
      )}
      {result.paramError !== undefined && (
        <p className="text-amber-300">
          Parameter pass failed ({result.paramError}). Saving an unparameterized skill — still fully runnable.
        </p>
      )}
      <section aria-label="Verification" className="flex flex-col gap-1">
        <div className="flex items-center gap-1">
          <h4 className="text-zinc-300">
            Verification ({critical.length} task-critical step{plural(critical.length)})
          </h4>
          <select
            aria-label="Verification policy"
            className={FIELD}
            value={policy}
            onChange={(e) => setPolicy(e.target.value as VerificationPolicy)}
          >
            {POLICIES.map((value) => (
              <option key={value} value={value}>
                {value}
              </option>
            ))}
          </select>
        </div>
        {critical.length === 0 ? (
          <p className="text-zinc-500">No task-critical steps detected — nothing to prove.</p>
        ) : (
          <ul className="flex flex-col gap-0.5">
            {critical.map((entry) => (
              <CriticalStepRow key={entry.stepId} entry={entry} toggle={() => toggleWaiver(entry.stepId)} />
            ))}
          </ul>
        )}
        {derived && (
          <p className="text-zinc-400">
            This skill carries derived probes — it is trusted provisionally for one run, then proven on the first
            deterministic replay.
          </p>
        )}
      </section>
      <section aria-label="Parameters" className="flex flex-col gap-1">
        <h4 className="text-zinc-300">Parameters ({parameters.length})</h4>
        {parameters.length === 0 ? (
          <p className="text-zinc-500">No parameters — this skill replays with its baseline values.</p>
        ) : (
          <ul className="flex flex-col gap-0.5">
            {parameters.map((parameter, at) => (
              <ParameterRow
                key={parameter.id}
                parameter={parameter}
                change={(change) => setParameters(parameters.map((p, i) => (i === at ? { ...p, ...change } : p)))}
              />
            ))}
          </ul>
        )}
      </section>
      <details>
        <summary className="text-zinc-400">Provenance ({draft.provenance.length} step(s))</summary>
        <ul className="text-zinc-500">
          {draft.provenance.map((entry) => (
            <li key={entry.stepId}>{provenanceLine(entry)}</li>
          ))}
        </ul>
      </details>
      <div className="flex items-center justify-end gap-1">
        {result.tokensUsed > 0 && (
          <span className="mr-auto text-zinc-500">~{result.tokensUsed} tok parameter pass</span>
        )}
        <PanelButton onClick={onCancel}>Cancel</PanelButton>
        <PanelButton onClick={() => onSave({ name, policy, waived, parameters })}>Save skill</PanelButton>
      </div>
    </div>
  );
}
