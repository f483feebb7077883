import { useEffect, useState } from "react";
import { errorText } from "../../common/errorText";
import { useToast } from "../../macros/views/useToast";
import type { RunTrace } from "../../plan/run";
import { savedOr } from "../../ui/saveTextFile";
import { useService } from "../../ui/useService";
import { keepRepairs, type SkillRepair } from "../skills/skillRepair";
import { UNTITLED_SKILL, type DistillResult } from "../skills/skillDistiller";
import type { Skill } from "../skills/skillTypes";
import { LastRunCard } from "./LastRunCard";
import type { MissionPanelServices } from "./missionPanelServices";
import { JsonImportButton, PanelButton, PanelHeader, PanelToast } from "./PanelParts";
import { SkillCard } from "./SkillCard";
import { SkillReviewDialog } from "./SkillReviewDialog";
import { KeepRepairDialog, SkillRunForm } from "./SkillRunDialogs";
import { KEPT_TEXT, startSkillRun } from "./skillRunFlow";
import {
  NO_SKILLS_TEXT,
  OPEN_SKILL_RUN_EVENT,
  SEARCH_MIN_SKILLS,
  SKILLS_LEAD,
  noMatchText,
  placeOfVersion,
  rolledBackText,
  runReportFileName,
  searchSkills,
  skillFromReview,
  skillsExportFileName,
  verdictCountsText,
  verdictRunId,
} from "./skillsPanelModel";

export interface SkillsPanelProps {
  services: Pick<MissionPanelServices, "skills" | "saveFile" | "now" | "timers">;
  /** The display name of a macro recording, by id. */
  recordingName(recordingId: string): string | undefined;
}

export function SkillsPanel({ services, recordingName }: SkillsPanelProps) {
  const { skills: port, now } = services;
  const { skills, lastRun } = port;
  const library = useService(skills.subscribe, () =>
    [...skills.getSnapshot()].sort((a, b) => b.updatedAt - a.updatedAt),
  );
  const last = useService(lastRun.subscribe, () => lastRun.getLastCompletedRun());
  const { toast, show } = useToast(services.timers);
  const [query, setQuery] = useState("");
  const [review, setReview] = useState<{ result: DistillResult; trace: RunTrace } | null>(null);
  const [distilling, setDistilling] = useState(false);
  const [runFor, setRunFor] = useState<string | null>(null);
  const [keep, setKeep] = useState<{ skill: Skill; repairs: SkillRepair[] } | null>(null);

  useEffect(() => {
    void skills.hydrateFromStoreFile();
  }, [skills]);
  useEffect(() => {
    const open = (event: Event) => {
      const skillId = (event as CustomEvent<{ skillId?: unknown }>).detail?.skillId;
      if (typeof skillId === "string") setRunFor(skillId);
    };
    window.addEventListener(OPEN_SKILL_RUN_EVENT, open);
    return () => window.removeEventListener(OPEN_SKILL_RUN_EVENT, open);
  }, []);

  const distill = async (extractParams: boolean) => {
    if (!last) return;
    setDistilling(true);
    try {
      const name = last.plan.goal.trim() || UNTITLED_SKILL;
      const result = await port.distill(last.plan, last.trace, { extractParams, policy: "standard", name });
      setReview({ result, trace: last.trace });
    } catch (error) {
      show(errorText(error));
    } finally {
      setDistilling(false);
    }
  };

  const shown = searchSkills(library, query);
  const runSkill = runFor ? library.find((skill) => skill.id === runFor) : undefined;
  const rollup = last && port.verdictRollup(last.trace.runId || verdictRunId(last.trace));

  return (
    <section aria-label="Skills" className="flex flex-col gap-2 p-2 text-xs">
      <PanelHeader title="Skills" count={library.length}>
        <PanelButton
          onClick={() => {
            const name = runReportFileName(now());
            void services
              .saveFile(name, port.runReportJson())
              .then((answer) => show(savedOr(name, answer, "Exported run report (verdicts + skill metrics).")));
          }}
        >
          Share report
        </PanelButton>
        <PanelButton
          onClick={() => {
            const name = skillsExportFileName(now());
            void services
              .saveFile(name, skills.exportJson())
              .then((answer) => show(savedOr(name, answer, "Exported skill library JSON.")));
          }}
        >
          Export
        </PanelButton>
        <JsonImportButton
          label="Import"
          onText={(text) => {
            const result = skills.importEntries(text);
            show(result.ok ? `Imported ${result.count} skill(s).` : (result.error ?? ""));
          }}
          onError={show}
        />
      </PanelHeader>
      <p className="text-zinc-500">{SKILLS_LEAD}</p>
      <PanelToast text={toast} />
      {last && (
        <LastRunCard
          run={last}
          verdicts={rollup ? verdictCountsText(rollup) : ""}
          busy={distilling}
          onDistill={(extract) => void distill(extract)}
          onDismiss={() => lastRun.clear()}
        />
      )}
      {review && (
        <SkillReviewDialog
          result={review.result}
          trace={review.trace}
          evaluateGate={port.evaluateGate}
          onCancel={() => setReview(null)}
          onSave={(choices) => {
            const saved = skills.save(skillFromReview(review.result.draft, choices, now));
            skills.addLlmTokens(saved.id, review.result.tokensUsed);
            lastRun.clear();
            setReview(null);
            show(`Saved skill “${saved.name}”.`);
          }}
        />
      )}
      {runSkill && (
        <SkillRunForm
          skill={runSkill}
          missing={(values) => port.missingRequiredParameters(runSkill, values)}
          onClose={() => setRunFor(null)}
          onRun={(values) => {
            setRunFor(null);
            startSkillRun(port, runSkill, values, {
              show,
              offerRepairs: (skill, repairs) => setKeep({ skill, repairs }),
            });
          }}
        />
      )}
      {keep && (
        <KeepRepairDialog
          skillName={keep.skill.name}
          repairs={keep.repairs}
          onDiscard={() => setKeep(null)}
          onKeep={() => {
            keepRepairs(skills, keep.skill, keep.repairs);
            setKeep(null);
            show(KEPT_TEXT);
          }}
        />
      )}
      {library.length >= SEARCH_MIN_SKILLS && (
        <input
          type="search"
          aria-label="Search skills"
          placeholder="Search skills"
          value={query}
          onChange={(event) => setQuery(event.target.value)}
          className="rounded border border-zinc-700 bg-zinc-950 p-0.5"
        />
      )}
      {library.length === 0 ? (
        <p className="text-zinc-500">{NO_SKILLS_TEXT}</p>
      ) : shown.length === 0 ? (
        <p className="text-zinc-500">{noMatchText(query)}</p>
      ) : (
        <ul className="flex flex-col gap-1.5">
          {shown.map((skill) => (
            <SkillCard
              key={skill.id}
              skill={skill}
              recordingName={recordingName}
              onRun={() => setRunFor(skill.id)}
              onQueue={() => {
                const defaults = Object.fromEntries(skill.parameters.map((p) => [p.id, p.defaultValue]));
                port.enqueueSkill(skill.id, skill.name, defaults);
                show(`Queued “${skill.name}” — run the queue from Insights → Queue.`);
              }}
              onClone={() => {
                skills.clone(skill.id);
                show("Skill cloned.");
              }}
              onDelete={() => {
                skills.remove(skill.id);
                show("Skill removed.");
              }}
              onRollback={(version) => {
                // Versions appended or dropped while the question was open move the row's place.
                const place = placeOfVersion(skills.get(skill.id)?.versions ?? [], version);
                if (place >= 0 && skills.rollbackToVersion(skill.id, place))
                  show(rolledBackText(skill.name, version.version));
              }}
            />
          ))}
        </ul>
      )}
    </section>
  );
}
