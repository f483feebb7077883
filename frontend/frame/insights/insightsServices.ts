// What the Insights tab reads and acts on: the services that own each figure, as small ports.

import type { AppNotification } from "../../log/notificationCenterService";
import type { MacroRecording } from "../../macros/macroRecording";
import type { UsageSummary } from "../../models/llmUsage";
import type { VerdictLogEntry } from "../../plan/verdicts";
import type { WorkspaceArtifact } from "../../missions/artifacts/workspaceArtifactService";
import type { QueueItem } from "../../missions/queue/queueItems";
import type { QueueStartOptions, RunIfChoice } from "../../missions/queue/missionQueueService";
import type { Routine } from "../../missions/queue/routineService";
import type { JournalEntry } from "../../missions/records/journalFold";
import type { InsightsSkill, SubjectLists } from "../../missions/records/insights";
import type { VaultEntry } from "../../missions/records/dataVaultService";
import type { SaveAnswer } from "../../ui/saveTextFile";
import type { ScheduledMissionJob } from "../../missions/schedule/scheduleJob";
import type { VaultWatch } from "../../missions/watches/vaultWatchService";
import type { WatchAction, WatchMode } from "../../missions/watches/watchTypes";
import type { MultiWindowMissionPlan } from "../../plan/planTypes";
import type { ProceduralMemory } from "../../desktop/proceduralMemoryService";

type Subscribe = (listener: () => void) => () => void;

export interface InsightsServices {
  now(): number;
  verdicts: { list(): readonly VerdictLogEntry[]; subscribe: Subscribe };
  journal: { list(): readonly JournalEntry[]; subscribe: Subscribe; exportJson(): string };
  usage: { summary(): UsageSummary; subscribe: Subscribe };
  skills: { list(): readonly (InsightsSkill & { name: string })[]; subscribe: Subscribe };
  recordings: { loadAll(): readonly MacroRecording[]; subscribe: Subscribe };
  history: { list(): SubjectLists["history"]; subscribe: Subscribe };
  schedules?: {
    list(): readonly ScheduledMissionJob[];
    subscribe?(listener: (jobs: readonly ScheduledMissionJob[]) => void): () => void;
    runNow(id: string): Promise<unknown>;
    createFromRoutine(routine: Routine, time: string): unknown;
  };
  readiness(entries: readonly VerdictLogEntry[]): {
    ready: boolean;
    blockers: string[];
    failRate: number | null;
    inconclusiveRate: number | null;
    totals: { verdicts: number; runs: number };
  };
  runReportJson(now: number): string;
  /** Writes a file into the downloads folder; answers the name written or why nothing was. */
  saveTextFile(name: string, text: string): Promise<SaveAnswer>;
  queue: {
    list(): QueueItem[];
    subscribe: Subscribe;
    isActive(): boolean;
    pendingCount(): number;
    start(options?: QueueStartOptions): void;
    stop(): void;
    clearFinished(): void;
    removeItem(id: string): void;
    setItemRunIf(id: string, runIf: RunIfChoice): void;
    enqueuePlan(plan: MultiWindowMissionPlan, label?: string): unknown;
    enqueueMacro(id: string, label?: string): unknown;
    enqueueSkill(id: string, label?: string): unknown;
  };
  routines: {
    list(): Routine[];
    subscribe: Subscribe;
    save(
      name: string,
      items: ReturnType<InsightsServices["routines"]["queueItemsToRoutineItems"]>,
    ): Routine | undefined;
    queueItemsToRoutineItems(items: readonly QueueItem[]): Routine["items"];
    remove(id: string): void;
    enqueue(id: string): number;
    run(id: string): number;
  };
  vault: { list(): VaultEntry[]; subscribe: Subscribe; remove(key: string): void };
  watches: {
    list(): VaultWatch[];
    subscribe(listener: (watches: VaultWatch[]) => void): () => void;
    add(input: { key: string; mode: WatchMode; expected?: string; action?: WatchAction }): unknown;
    remove(id: string): void;
    setEnabled(id: string, enabled: boolean): void;
  };
  notifications: {
    getSnapshot(): readonly AppNotification[];
    subscribe: Subscribe;
    unreadCount(): number;
    markRead(id: string): void;
    markAllRead(): void;
    clear(): void;
  };
  memory: {
    listAll(): ProceduralMemory[];
    subscribe: Subscribe;
    getEffectiveConfidence(memory: ProceduralMemory): number;
    delete(id: string): void;
    clearAll(): void;
  };
  artifacts: {
    getAllArtifacts(): WorkspaceArtifact[];
    subscribe: Subscribe;
    clearIndex(): void;
    openArtifact(path: string): Promise<boolean>;
    revealArtifact(path: string): Promise<boolean>;
  };
  copyText(text: string): void;
}

/** Joins several subscriptions into one. */
export function subscribeAll(...parts: (Subscribe | undefined)[]): Subscribe {
  return (listener) => {
    const stops = parts.filter((part): part is Subscribe => !!part).map((part) => part(listener));
    return () => stops.forEach((stop) => stop());
  };
}
