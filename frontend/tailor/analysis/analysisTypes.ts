// What the Tailor analysis service offers and what it needs, apart from the service itself, so
// that callers can name them without loading the service's chunk.

import type { LlmTask, GenerateOptions } from "../../models/llmService";
import type { DesktopWorldState } from "../../worldModel/worldState";
import type { OrgModelService } from "../orgModel/orgModelService";
import type { TailorDocument } from "../orgModel/orgModelTypes";
import type { TailorSettings } from "../../settings/settingsRecord";
import type { DocumentExtract } from "../synthesis/documentExtract";
import type { SynthesisEstimate } from "../synthesis/estimate";
import type { ReduceInput, ReduceResult } from "../synthesis/reduce";
import type { MissionCandidateService } from "../candidates/missionCandidateService";

export type AnalysisPhase = "prepass" | "map" | "reduce" | "done" | "cancelled" | "error";

export interface AnalysisFound {
  processes: number;
  entities: number;
  contradictions: number;
  candidates: number;
  newProcesses: number;
}

export interface AnalysisProgress {
  phase: AnalysisPhase;
  done: number;
  total: number;
  tokens: number;
  failures: { document: string; error: string }[];
  /** At most 12 finding lines. */
  findings: string[];
  found: AnalysisFound;
  current?: string;
  note?: string;
}

export interface SynthesisResult {
  processes: number;
  entities: number;
  contradictions: number;
  /** Candidates neither superseded nor dismissed; 0 when they were not regenerated. */
  candidates: number;
  /** Finding lines of the processes whose id did not exist before. */
  newProcesses: string[];
}

export type AnalysisScope = "changed" | "all";

export interface AnalyzeOptions {
  scope?: AnalysisScope;
  allowOverBudget?: boolean;
  deterministicOnly?: boolean;
}

export interface CancelToken {
  cancelled: boolean;
}

export type ProgressListener = (progress: AnalysisProgress) => void;

/** The corpus as analysis reads and writes it: texts by key, null when absent. */
export interface AnalysisCorpus {
  read(key: string): Promise<string | null>;
  write(key: string, text: string): Promise<void>;
}

/** The model service as the map pass calls it. */
export interface AnalysisModel {
  generateContent(prompt: string, task: LlmTask, options?: GenerateOptions): Promise<string>;
  resolveModelForTask(task: LlmTask): string;
}

export interface TailorAnalysisDeps {
  orgModel: Pick<
    OrgModelService,
    "ensureLoaded" | "getState" | "setSynthesis" | "update" | "appendTimeline" | "editPressure"
  >;
  candidates: Pick<MissionCandidateService, "regenerateFromOrgModel">;
  corpus: AnalysisCorpus;
  /** The desktop world model's current record. */
  world: () => Pick<DesktopWorldState, "entities">;
  llm: AnalysisModel;
  settings: () => { tailor?: Partial<TailorSettings> | null };
  now: () => number;
  /** Lets the page paint and take input between documents and chunks. */
  yieldToPage: () => Promise<void>;
  /** The reduction off the page's thread; without it the reduction runs in this one. */
  reduceInWorker?: (input: ReduceInput) => Promise<ReduceResult>;
  /** A long text's prepass off the page's thread, answering the extract as stored JSON. */
  prepassInWorker?: (input: PrepassInput) => Promise<string>;
}

/** What one document's prepass reads. */
export interface PrepassInput {
  documentId: string;
  documentName: string;
  text: string;
  hash: string;
  knownSystems: string[];
  now: number;
}

/** What the import service and the panel call. */
export interface TailorAnalysis {
  isRunning(): boolean;
  prepassOne(document: TailorDocument, text: string): Promise<DocumentExtract>;
  synthesizeNow(options?: { minIntervalMs?: number; skipCandidates?: boolean }): Promise<SynthesisResult | null>;
  estimate(options?: { scope?: AnalysisScope }): Promise<SynthesisEstimate>;
  analyze(options: AnalyzeOptions, onProgress?: ProgressListener, cancel?: CancelToken): Promise<AnalysisProgress>;
  resetCache(): void;
}
