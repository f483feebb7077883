// The palette's entries for saved work: what the mission library offers now as catalogue sources,
// and the actions that run or queue it. Queueing shows Insights, where the queue lives.

import { errorText } from "../common/errorText";
import type { CatalogueActions, CatalogueSources } from "./commandCatalogue";
import type { FlashTone } from "../ui/flashMessage";
import type { HistoryCallbacks } from "../missions/views/historyCallbacks";
import type { MissionLibraryServices } from "../missions/views/missionLibraryServices";

type LibrarySources = Pick<CatalogueSources, "history" | "recordings" | "skills" | "queuePending" | "routines">;
type LibraryActions = Pick<
  CatalogueActions,
  "runHistory" | "queueHistory" | "queueMacro" | "runSkill" | "queueSkill" | "runQueue" | "runRoutine"
>;

export interface LibraryActionDeps {
  library: MissionLibraryServices;
  history: HistoryCallbacks;
  showInsights: () => void;
  flash: (text: string, tone?: FlashTone) => void;
}

export function librarySources({ history, recordings, skills, skillRuns, queue, routines }: MissionLibraryServices) {
  const sources: LibrarySources = {
    history: history.list().map((entry) => ({ id: entry.id, goal: entry.goal })),
    recordings: recordings.loadAll().map((recording) => ({ id: recording.recordingId, name: recording.displayName })),
    skills: skills.list().map((skill) => ({
      id: skill.id,
      name: skill.name,
      missingRequired: skillRuns.missingRequiredParameters(skill, {}).length > 0,
    })),
    queuePending: queue.pendingCount(),
    routines: routines.list().map((routine) => ({ id: routine.id, name: routine.name, items: routine.items.length })),
  };
  return sources;
}

export function libraryActions({ library, history, showInsights, flash }: LibraryActionDeps): LibraryActions {
  const { queue } = library;
  const skillById = (id: string) => library.skills.list().find((skill) => skill.id === id);
  return {
    runHistory: (id) => void history.run(id),
    queueHistory: (id) => {
      const entry = library.history.getById(id);
      if (entry) queue.enqueuePlan(entry.plan, entry.goal);
      showInsights();
    },
    queueMacro: (id) => {
      const recording = library.recordings.loadAll().find((candidate) => candidate.recordingId === id);
      if (recording) queue.enqueueMacro(id, recording.displayName);
      showInsights();
    },
    runSkill: (id) => {
      const skill = skillById(id);
      if (!skill) return;
      const failed = (error: unknown) => flash(errorText(error), "error");
      try {
        library.skillRuns.runSkill(skill, {}).catch(failed);
      } catch (error) {
        failed(error);
      }
    },
    queueSkill: (id) => {
      const skill = skillById(id);
      if (skill) queue.enqueueSkill(id, skill.name);
      showInsights();
    },
    runQueue: () => {
      queue.start();
      showInsights();
    },
    runRoutine: (id) => {
      library.routines.run(id);
      showInsights();
    },
  };
}
