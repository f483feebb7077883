// The import service's records, limits and the ports it is handed by the composition.

import type { JournalEntry } from "../../missions/records/journalFold";
import type { MacroImportRead } from "../../macros/macroImportRead";
import type { MacroRecording } from "../../macros/macroRecording";
import type { MultiWindowMissionPlan } from "../../plan/planTypes";
import type { TailorSettings } from "../../settings/settingsRecord";
import type { ExtractionMethod, ExtractionResult } from "../extract/extractText";
import type { RedactionResult } from "../extract/redaction";
import type { CandidateOutcome } from "./exportCandidate";
import type { OrgModelService } from "../orgModel/orgModelService";
import type { DocumentSourceKind, TailorDocument } from "../orgModel/orgModelTypes";
import type { DocumentExtract } from "../synthesis/documentExtract";
import type { SynthesisEstimate } from "../synthesis/estimate";
import type { SkippedEntry, TailorNative } from "../native/tailorNative";
import type { CorpusStore } from "./corpusStore";
import type { MacroExportRead } from "./macroExportRead";

export const TAILOR_LIMITS = {
  maxDepth: 8,
  maxFilesPerImport: 2000,
  maxFileBytes: 26_214_400,
  maxConversationExportBytes: 104_857_600,
  maxArchiveExpansionBytes: 524_288_000,
  maxNestedArchiveDepth: 1,
} as const;

export const TAILOR_DEFAULT_IGNORE: readonly string[] = [
  "node_modules",
  ".git",
  "dist",
  "build",
  "__pycache__",
  "*.exe",
  "*.dll",
  "*.bin",
  "*.iso",
];

export const RECALIBRATE_MIN_DOCS = 3;
export const RECALIBRATE_MIN_CHAR_RATIO = 0.15;
export const ARTIFACTS_COLLECTION_ID = "col_artifacts";
export const USAGE_COLLECTION_ID = "col_usage";
export const USAGE_SYNC_DEBOUNCE_MS = 4000;
export const ARTIFACT_SYNC_DEBOUNCE_MS = 4000;
export const USAGE_MIN_COMPLETED_RUNS = 2;
export const WATCH_MIN_INTERVAL_MS = 300_000;
export const LIVE_IMPORT_SYNTHESIS_MS = 1000;
export const MAX_RECEIPT_FINDINGS = 12;

export interface ImportOverride {
  text?: string;
  originOverride?: string;
  recordingId?: string;
  detail?: string;
}

/** A browser file as the import reads it. */
export interface BrowserFile {
  name: string;
  size: number;
  lastModified: number;
  arrayBuffer(): Promise<ArrayBuffer>;
}

export interface ImportItem {
  path?: string;
  file?: BrowserFile;
  name: string;
  ext: string;
  sizeBytes: number;
  modifiedAt: number;
  sourceKind: DocumentSourceKind;
}

export interface CancelToken {
  cancelled: boolean;
}

export interface ImportOptions {
  collectionId?: string;
  localOnly?: boolean;
  cancel?: CancelToken;
}

export interface ConversationReceipt {
  source: string;
  found: number;
  imported: number;
  belowThreshold: number;
  overCap: number;
  sampleSkipped: { title: string; reason: string }[];
}

/** A skipped path; an export's entry also counts what it left out at a cap (its reason says so). */
export interface ImportSkip extends SkippedEntry {
  leftOut?: number;
}

/** How many things a receipt's entries skipped: each entry, and what an export left out at a cap. */
export const skippedCount = (skipped: readonly ImportSkip[]) =>
  skipped.reduce((count, entry) => count + 1 + (entry.leftOut ?? 0), 0);

export interface ImportReceipt {
  collectionId: string;
  startedAt: number;
  finishedAt: number;
  scanned: number;
  added: number;
  changed: number;
  unchanged: number;
  stale: number;
  skipped: ImportSkip[];
  charsExtracted: number;
  maskedSecrets: number;
  estimatedCalls: number;
  estimatedTokens: number;
  cancelled: boolean;
  conversations?: ConversationReceipt;
  processesFound?: number;
  entitiesFound?: number;
  candidatesReady?: number;
  findings?: string[];
  /** Why the synthesis after the import could not run; the documents are stored all the same. */
  synthesisFailed?: string;
}

export interface ImportProgress {
  collectionId: string;
  scanned: number;
  extracted: number;
  analyzed: number;
  skipped: number;
  unchanged: number;
  running: boolean;
  cancelled: boolean;
  background: boolean;
  current?: string;
  processes: number;
  entities: number;
  candidates: number;
  findings: string[];
  receipt?: ImportReceipt;
}

/** The analysis service as an import uses it (loaded on first use). */
export interface ImportAnalysis {
  prepassOne(document: TailorDocument, text: string): Promise<DocumentExtract>;
  synthesizeNow(options?: {
    minIntervalMs?: number;
    skipCandidates?: boolean;
  }): Promise<{ processes: number; entities: number; candidates: number; newProcesses: string[] } | null>;
  estimate(options?: { scope?: "changed" | "all" }): Promise<SynthesisEstimate>;
  resetCache(): void;
}

/** A candidate as far as linking it to a recording goes. */
export interface LinkableCandidate {
  id: string;
  title: string;
  goalText: string;
  readiness: string;
  sample?: boolean;
  recordingId?: string;
  suggestedCadence?: string;
  evidence: { documentId: string }[];
}

export interface ImportCandidates {
  list(): readonly LinkableCandidate[];
  markWalked(id: string, recordingId?: string, planId?: string, historyEntryId?: string): void;
  clear(): Promise<void>;
}

export interface TextExtraction {
  extractText(bytes: Uint8Array, extension: string): Promise<ExtractionResult>;
  plainTextExtraction(text: string): ExtractionResult;
  extractionMethodFor(extension: string): ExtractionMethod;
  unsupportedReason(extension: string): string;
  decodeText(bytes: Uint8Array): string;
  /** A file that may be a chat or macro export: which one it is, else its extracted text. */
  readExportCandidate(bytes: Uint8Array, extension: string): Promise<CandidateOutcome>;
  /** A document's text with its secrets masked, off the page where it can be. */
  redactText?(text: string): Promise<RedactionResult>;
}

export interface ImportMacros {
  loadAll(): readonly MacroRecording[];
  /** A file already read by type joins the library. */
  importRead(read: MacroImportRead): { ok: true; count: number } | { ok: false; error: string };
}

export interface ImportJournal {
  list(): readonly JournalEntry[];
  record(entry: JournalEntry): void;
  subscribe(listener: () => void): () => void;
}

export interface ImportHistory {
  list(): readonly { id: string; plan: MultiWindowMissionPlan }[];
  upsertMacroPlan(plan: MultiWindowMissionPlan): { id: string };
}

export interface ImportArtifact {
  name: string;
  type: string;
  content: string;
  timestamp: number;
  workflowId: string;
  phaseId: string;
}

export interface ImportArtifacts {
  list(): readonly ImportArtifact[];
  subscribe(listener: () => void): () => void;
}

export interface ImportNotice {
  kind: string;
  severity: "info";
  title: string;
  body: string;
}

export interface ImportTimers {
  setTimeout(callback: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export interface ImportServiceDeps {
  native: TailorNative;
  corpus: CorpusStore;
  orgModel: Pick<
    OrgModelService,
    | "ensureLoaded"
    | "getState"
    | "update"
    | "upsertCollection"
    | "upsertDocument"
    | "removeCollection"
    | "findDocumentByOrigin"
    | "appendTimeline"
    | "clear"
  >;
  analysis: () => Promise<ImportAnalysis>;
  candidates: ImportCandidates;
  loadTextExtraction: () => Promise<TextExtraction>;
  /** The machine's known systems (from the desktop world model) besides the built-in vocabulary. */
  knownSystems: () => Iterable<string>;
  macros: ImportMacros;
  /** A JSON file's bytes read as a macro export, off the page where it can be; null when it is none. */
  readMacroExport: (bytes: Uint8Array) => Promise<MacroExportRead | null>;
  journal: ImportJournal;
  history: ImportHistory;
  artifacts: ImportArtifacts;
  notify: (notice: ImportNotice) => void;
  settings: () => { tailor?: Partial<TailorSettings> | null };
  saveTailorSettings: (change: Partial<TailorSettings>) => void;
  /** Whether the workflow engine runs or waits for an approval (no background rescans then). */
  engineBusy: () => boolean;
  /** Calls the listener when the page becomes visible or the window gains focus. */
  onPageActive: (listener: () => void) => () => void;
  now: () => number;
  timers: ImportTimers;
  /** Lets the page paint and take input between items. */
  yieldToPage: () => Promise<void>;
  newId: () => string;
}
