import type { SkillVersion } from "../skills/skillTypes";
import { useConfirm } from "../../ui/useConfirm";
import { PanelButton } from "./PanelParts";
import { rollbackQuestion, versionLine } from "./skillsPanelModel";

export interface SkillVersionsProps {
  skillName: string;
  versions: readonly SkillVersion[];
  /** Called once the user said yes to the question, with the row's version as it was shown. */
  onRollback(version: SkillVersion): void;
}

/** A skill's stored versions, newest first, each with its roll-back after an in-place question. */
export function SkillVersions({ skillName, versions, onRollback }: SkillVersionsProps) {
  const [ask, question] = useConfirm();
  if (versions.length === 0) return null;
  // Numbers repeat once the oldest are dropped, so rows are keyed by their place.
  const rows = versions.map((version, index) => ({ version, index })).reverse();
  return (
    <div className="flex flex-col gap-1">
      <ul aria-label={`Versions of ${skillName}`} className="flex flex-col gap-0.5">
        {rows.map(({ version, index }) => (
          <li key={index} className="flex items-start gap-1 text-zinc-400">
            <span className="min-w-0 flex-1 break-words">{versionLine(version)}</span>
            <PanelButton onClick={() => ask(rollbackQuestion(skillName, version.version), () => onRollback(version))}>
              Roll back to v{version.version}
            </PanelButton>
          </li>
        ))}
      </ul>
      {question}
    </div>
  );
}
