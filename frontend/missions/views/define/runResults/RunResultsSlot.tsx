// The plan dock's run-results slot: the panel of a run with the enforcement from the settings, the
// failure brief of its verdicts and journal entry, and the run report as a file.

import { useState } from "react";
import type { TimerApi } from "../../../../common/clock";
import { useToast } from "../../../../macros/views/useToast";
import type { WorkflowEngineApi } from "../../../engine/engineApi";
import {
  type RunReportJournalSource,
  type RunReportSkill,
  type RunReportVerdictSource,
  runReportFileName,
  runReportJson,
} from "../../../records/runReport";
import { type FailureBrief, type FailureBriefJournal, buildFailureBrief } from "../../../refine/failureBrief";
import type { AppSettings } from "../../../../settings/settingsRecord";
import { type SaveAnswer, saveAnswerText } from "../../../../ui/saveTextFile";
import { useService } from "../../../../ui/useService";
import type { RunResultsSlot } from "../missionViewServices";
import { FailureBriefView } from "./FailureBriefView";
import { RunResultsPanel, type VerdictSource } from "./RunResultsPanel";

export interface RunResultsSlotDeps {
  verdicts: VerdictSource & RunReportVerdictSource;
  journal: RunReportJournalSource & { getByRunId(runId: string): FailureBriefJournal | undefined };
  settings: { getSettings(): Pick<AppSettings, "verification">; subscribe(listener: () => void): () => void };
  engine: Pick<WorkflowEngineApi, "getState" | "subscribe">;
  explainFailure: (brief: FailureBrief) => Promise<string>;
  /** Saves a text file into the downloads folder; answers the name written or why nothing was. */
  saveFile: (name: string, text: string) => Promise<SaveAnswer>;
  /** The skills the run report lists. */
  skills: () => readonly RunReportSkill[];
  now: () => number;
  /** Time the saved-file notice. */
  timers: TimerApi;
}

export function createRunResultsSlot(deps: RunResultsSlotDeps): RunResultsSlot {
  // Made once, so the views' subscriptions stay the same across renders.
  const subscribeSettings = (listener: () => void) => deps.settings.subscribe(() => listener());
  const subscribeEngine = (listener: () => void) => deps.engine.subscribe(() => listener());
  const reportSources = { verdicts: deps.verdicts, journal: deps.journal, skills: deps.skills };

  const exportReport = async () => {
    const now = deps.now();
    const name = runReportFileName(now);
    return saveAnswerText(name, await deps.saveFile(name, runReportJson(reportSources, now)));
  };

  return function RunResults({ runId }: { runId: string }) {
    const enforcement = useService(subscribeSettings, () => deps.settings.getSettings().verification.enforcement);
    const runFailed = useService(subscribeEngine, () => {
      const state = deps.engine.getState();
      return state.runId === runId && state.status === "failed";
    });
    // Each brief is a fresh view, so an explanation never outlives the brief it was asked for.
    const [shown, setShown] = useState<{ brief: FailureBrief; serial: number } | null>(null);
    const saved = useToast(deps.timers);
    const explain = (id: string) =>
      setShown((previous) => ({
        brief: buildFailureBrief(id, deps.verdicts.list(), deps.journal.getByRunId(id) ?? null),
        serial: (previous?.serial ?? 0) + 1,
      }));
    return (
      <div className="flex flex-col gap-2">
        <RunResultsPanel
          runId={runId}
          verdicts={deps.verdicts}
          enforcement={enforcement}
          runFailed={runFailed}
          explain={explain}
          exportReport={() => void exportReport().then(saved.show)}
          notice={saved.toast}
        />
        {shown && shown.brief.runId === runId && (
          <FailureBriefView key={shown.serial} brief={shown.brief} explain={deps.explainFailure} />
        )}
      </div>
    );
  };
}
