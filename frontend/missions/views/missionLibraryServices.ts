// The saved work the frame offers again: the mission history, the queue and its routines, the
// skills with their runs, and the macro recordings. The palette lists them and rebuilds its entries
// when one of them changes; the history callbacks load and run their plans.

import type { MissionHistoryService } from "../records/missionHistoryService";
import type { MissionQueueService } from "../queue/missionQueueService";
import type { RoutineService } from "../queue/routineService";

type Subscribe = (listener: () => void) => () => void;

export interface LibrarySkillParameter {
  id: string;
  label?: string;
  defaultValue?: string;
}

/** A saved skill as the frame lists it. */
export interface LibrarySkill {
  id: string;
  name: string;
  goal: string;
  parameters: LibrarySkillParameter[];
}

export interface SkillLibrary {
  list(): LibrarySkill[];
  subscribe: Subscribe;
}

export interface SkillRuns {
  /** Ids of the parameters without a value or default. */
  missingRequiredParameters(skill: LibrarySkill, values: Record<string, string>): string[];
  /** Loads and starts the skill's plan; answers its id, or rejects with the reason it cannot run. */
  runSkill(skill: LibrarySkill, values: Record<string, string>): Promise<string>;
}

export interface RecordingLibrary {
  loadAll(): { recordingId: string; displayName: string }[];
  subscribe: Subscribe;
}

export type HistoryLibrary = Pick<
  MissionHistoryService,
  "list" | "getById" | "remove" | "clone" | "importEntries" | "subscribe" | "exportJson" | "exportEntryJson"
>;
export type QueueLibrary = Pick<
  MissionQueueService,
  "enqueuePlan" | "enqueueMacro" | "enqueueSkill" | "start" | "pendingCount" | "subscribe"
>;
export type RoutineLibrary = Pick<RoutineService, "list" | "run" | "subscribe">;

export interface MissionLibraryServices {
  history: HistoryLibrary;
  queue: QueueLibrary;
  routines: RoutineLibrary;
  skills: SkillLibrary;
  skillRuns: SkillRuns;
  recordings: RecordingLibrary;
}

/** Calls the listener on a change of any part of the library; answers one unsubscribe. */
export function subscribeLibrary(library: MissionLibraryServices, listener: () => void): () => void {
  const stops = [library.history, library.queue, library.routines, library.skills, library.recordings].map((part) =>
    part.subscribe(listener),
  );
  return () => stops.forEach((stop) => stop());
}

/** A library without skills: none are listed, and none can run. */
export const NO_SKILLS: { skills: SkillLibrary; skillRuns: SkillRuns } = {
  skills: { list: () => [], subscribe: () => () => undefined },
  skillRuns: {
    missingRequiredParameters: () => [],
    runSkill: () => Promise.reject(new Error("Skill not found.")),
  },
};
