import { useState } from "react";
import type { SkillRepair } from "../skills/skillRepair";
import type { Skill } from "../skills/skillTypes";
import { PanelButton } from "./PanelParts";

const FIELD = "rounded border border-zinc-700 bg-zinc-950 p-0.5";

export interface SkillRunFormProps {
  skill: Skill;
  /** Ids of the required parameters still without a value. */
  missing(values: Record<string, string>): string[];
  onRun(values: Record<string, string>): void;
  onClose(): void;
}

/** "Run “{name}”": one field per parameter; a required one left empty refuses the run. */
export function SkillRunForm({ skill, missing, onRun, onClose }: SkillRunFormProps) {
  const [values, setValues] = useState<Record<string, string>>({});
  const [error, setError] = useState<string | null>(null);
  return (
    <div
      role="dialog"
      aria-label={`Run “${skill.name}”`}
      className="flex flex-col gap-1.5 rounded border border-zinc-700 bg-zinc-900 p-2"
    >
      <h3 className="font-semibold text-zinc-100">Run “{skill.name}”</h3>
      {skill.parameters.length === 0 ? (
        <p className="text-zinc-500">No parameters to bind — runs with baseline values.</p>
      ) : (
        skill.parameters.map((parameter) => (
          <label key={parameter.id} className="flex flex-col gap-0.5">
            <span className="text-zinc-400">
              {parameter.label} ({parameter.kind})
            </span>
            <input
              className={FIELD}
              placeholder={parameter.defaultValue}
              value={values[parameter.id] ?? ""}
              onChange={(e) => setValues({ ...values, [parameter.id]: e.target.value })}
            />
          </label>
        ))
      )}
      {error && (
        <p role="alert" className="text-red-400">
          {error}
        </p>
      )}
      <div className="flex justify-end gap-1">
        <PanelButton onClick={onClose}>Cancel</PanelButton>
        <PanelButton
          onClick={() => {
            const ids = missing(values);
            if (ids.length > 0) return setError(`Provide a value for: ${ids.join(", ")}`);
            onRun(values);
          }}
        >
          Run skill
        </PanelButton>
      </div>
    </div>
  );
}

export interface KeepRepairDialogProps {
  skillName: string;
  repairs: readonly SkillRepair[];
  onKeep(): void;
  onDiscard(): void;
}

export function KeepRepairDialog({ skillName, repairs, onKeep, onDiscard }: KeepRepairDialogProps) {
  return (
    <div
      role="dialog"
      aria-label="Keep this repair?"
      className="flex flex-col gap-1.5 rounded border border-amber-700 bg-zinc-900 p-2"
    >
      <h3 className="font-semibold text-zinc-100">Keep this repair?</h3>
      <p className="text-zinc-300">
        A drifting step was repaired and then succeeded during this run of “{skillName}”. Keeping it writes a new skill
        version (the baseline is preserved and recoverable).
      </p>
      <ul className="text-zinc-400">
        {repairs.map((repair) => (
          <li key={repair.stepId}>
            <span className="text-zinc-200">{repair.stepId}</span> {repair.note}
          </li>
        ))}
      </ul>
      <div className="flex justify-end gap-1">
        <PanelButton onClick={onDiscard}>Discard fix</PanelButton>
        <PanelButton onClick={onKeep}>Keep + new version</PanelButton>
      </div>
    </div>
  );
}
