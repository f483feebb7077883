import { Copy, Trash2 } from "lucide-react";
import { formatCostPerVerifiedSuccess, formatDeterministicRate } from "../skills/skillRecords";
import type { Skill, SkillVersion } from "../skills/skillTypes";
import { PanelButton } from "./PanelParts";
import { skillCountsLine } from "./skillsPanelModel";
import { SkillVersions } from "./SkillVersions";

const RECORDING_ID_CHARS = 14;

export interface SkillCardProps {
  skill: Skill;
  recordingName(recordingId: string): string | undefined;
  onRun(): void;
  onQueue(): void;
  onClone(): void;
  onDelete(): void;
  /** Makes the shown stored version the current plan (after the user agreed). */
  onRollback(version: SkillVersion): void;
}

function Tile({ label, value }: { label: string; value: string }) {
  return (
    <span className="flex flex-col rounded bg-zinc-800 px-1.5 py-0.5">
      <span className="text-[10px] text-zinc-500">{label}</span>
      <span className="text-zinc-200">{value}</span>
    </span>
  );
}

export function SkillCard({ skill, recordingName, ...on }: SkillCardProps) {
  const source = skill.sourceRecordingId;
  return (
    <li data-skill={skill.id} className="flex flex-col gap-1 rounded border border-zinc-800 p-1.5">
      <div className="flex items-center gap-1">
        <span className="min-w-0 flex-1 truncate text-zinc-200">{skill.name}</span>
        {skill.versions.length > 0 && <span className="text-zinc-500">v{skill.versions.length + 1}</span>}
      </div>
      <div className="text-zinc-500">{skillCountsLine(skill)}</div>
      {source && (
        <div className="text-zinc-500">from {recordingName(source) ?? source.slice(0, RECORDING_ID_CHARS)}</div>
      )}
      <div className="flex flex-wrap items-center gap-1">
        <Tile label="DER" value={formatDeterministicRate(skill.stats)} />
        <Tile label="Cost/run" value={formatCostPerVerifiedSuccess(skill.stats)} />
        <Tile label="Repairs" value={String(skill.stats.repairs)} />
        <span className="text-zinc-500">{skill.stats.runs} run(s)</span>
      </div>
      <SkillVersions skillName={skill.name} versions={skill.versions} onRollback={on.onRollback} />
      <div className="flex flex-wrap gap-1">
        <PanelButton onClick={on.onRun}>Run</PanelButton>
        <PanelButton onClick={on.onQueue}>Queue</PanelButton>
        <PanelButton aria-label="Clone" onClick={on.onClone}>
          <Copy size={12} />
        </PanelButton>
        <PanelButton aria-label="Delete" onClick={on.onDelete}>
          <Trash2 size={12} />
        </PanelButton>
      </div>
    </li>
  );
}
