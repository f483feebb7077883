// The single frontend store of the organisation model. Kept in local storage and, inside the
// desktop shell, in the store file "tailor.json" under the same key; the newer copy wins at load.
// Saving is debounced, so a burst of updates gives one write.

import type { TimerApi } from "../../common/clock";
import { DebouncedWriter } from "../../common/debouncedWriter";
import type { StoreHandle } from "../../shell/native";
import { type RandomText, randomBase36 } from "../../worldModel/worldState";
import type {
  OrgContradiction,
  OrgEntity,
  OrgModelState,
  OrgProcess,
  OrgTimelineEvent,
  ProcessLearning,
  TailorCollection,
  TailorDocument,
} from "./orgModelTypes";
import { DocumentIndex } from "./documentIndex";
import { NEW_EVIDENCE_NOTE, applyResolvedValue, carryResolutions } from "./contradictionResolutions";
import {
  ORG_MODEL_KEY,
  type OrgUnread,
  applyCaps,
  createDefaultOrgState,
  keptContradictions,
  keptEntities,
  keptProcesses,
  noOrgUnread,
  readLoadedOrgState,
  storedOrgState,
} from "./orgState";
import { ListenerSet } from "../../common/listenerSet";

export { buildOrgMatrix } from "./orgMatrix";
export { ORG_MODEL_KEY, createDefaultOrgState, normalizeLoadedOrgState } from "./orgState";

export const TAILOR_STORE_FILE = "tailor.json";
const SAVE_DELAY_MS = 300;
const NOTE_LIMIT = 400;

export interface OrgModelDeps {
  storage: () => Storage | undefined;
  /** The store file "tailor.json" inside the shell; null outside it. */
  openStore: () => Promise<StoreHandle | null>;
  now: () => number;
  timers: TimerApi;
  random?: RandomText;
}

export interface SynthesisResult {
  entities: OrgEntity[];
  processes: OrgProcess[];
  contradictions: OrgContradiction[];
  corpusHash?: string;
  stats?: { synthesisTokens?: number; mapCalls?: number; generationCalls?: number };
}

type StoredRead = ReturnType<typeof readLoadedOrgState>;

export type OrgListener = (state: OrgModelState) => void;

const nonNegative = (value: number | undefined) =>
  typeof value === "number" && Number.isFinite(value) ? Math.max(0, Math.round(value)) : 0;

export class OrgModelService {
  private state: OrgModelState;
  /** The stored entries of the record's lists that no reader takes, written back with every change. */
  private unread: OrgUnread = noOrgUnread();
  private loading: Promise<OrgModelState> | null = null;
  private store: Promise<StoreHandle | null> | null = null;
  private readonly listeners = new ListenerSet<OrgModelState>();
  private readonly writer: DebouncedWriter;
  private readonly random: RandomText;
  /** Kept across upserts; any other change may have touched the documents, so it drops this. */
  private documentIndex: DocumentIndex | null = null;
  /** Contradictions the last synthesis reopened; kept for this page only, the record's shape stays. */
  private reopenedContradictions = new Set<string>();

  constructor(private readonly deps: OrgModelDeps) {
    this.random = deps.random ?? randomBase36;
    this.state = createDefaultOrgState(deps.now(), this.random);
    this.writer = new DebouncedWriter(deps.timers, SAVE_DELAY_MS, () => void this.write());
  }

  /** Loads once; concurrent callers share the one load. */
  ensureLoaded(): Promise<OrgModelState> {
    this.loading ??= this.readStored();
    return this.loading;
  }

  /** The live record: read it, do not keep it across changes. */
  getState(): OrgModelState {
    return this.state;
  }

  subscribe = (listener: OrgListener): (() => void) => this.listeners.subscribe(listener);

  update(mutate: (state: OrgModelState) => void): void {
    this.documentIndex = null;
    this.change(mutate);
  }

  private change(mutate: (state: OrgModelState) => void): void {
    mutate(this.state);
    applyCaps(this.state);
    this.state.updatedAt = this.deps.now();
    this.writer.schedule();
    this.notify();
  }

  replace(value: unknown): void {
    const read = readLoadedOrgState(value);
    this.state = read?.state ?? createDefaultOrgState(this.deps.now(), this.random);
    this.unread = read?.unread ?? noOrgUnread();
    applyCaps(this.state);
    this.loading = Promise.resolve(this.state);
    this.writer.cancel();
    void this.write();
    this.notify();
  }

  async clear(): Promise<void> {
    this.writer.cancel();
    this.state = createDefaultOrgState(this.deps.now(), this.random);
    this.unread = noOrgUnread();
    try {
      this.deps.storage()?.removeItem(ORG_MODEL_KEY);
    } catch {
      // A refused storage holds nothing to remove.
    }
    try {
      const store = await this.openStore();
      if (store) {
        await store.delete(ORG_MODEL_KEY);
        await store.save();
      }
    } catch {
      // The next save overwrites the file's copy.
    }
    this.notify();
  }

  /** Writes a pending save at once. */
  async flushSave(): Promise<void> {
    this.writer.cancel();
    await this.write();
  }

  appendTimeline(event: Omit<OrgTimelineEvent, "ts"> & { ts?: number }): void {
    this.update((state) => {
      state.timeline.push({
        ts: event.ts ?? this.deps.now(),
        type: event.type,
        subjectId: event.subjectId,
        outcome: event.outcome,
        note: event.note.slice(0, NOTE_LIMIT),
      });
    });
  }

  upsertCollection(collection: Partial<TailorCollection> & { id: string }): void {
    this.update((state) => {
      const existing = state.collections.find((c) => c.id === collection.id);
      if (existing) Object.assign(existing, structuredClone(collection));
      else state.collections.push(structuredClone(collection) as TailorCollection);
    });
  }

  /** Removes the collection, its documents and every citation of them; answers the documents. */
  removeCollection(id: string): TailorDocument[] {
    const removed = this.state.documents.filter((d) => d.collectionId === id);
    const gone = new Set(removed.map((d) => d.id));
    const kept = <T extends { documentId: string }>(items: T[]) => items.filter((item) => !gone.has(item.documentId));
    this.update((state) => {
      state.collections = state.collections.filter((c) => c.id !== id);
      state.documents = state.documents.filter((d) => !gone.has(d.id));
      for (const entity of state.entities) entity.evidence = kept(entity.evidence);
      state.entities = state.entities.filter((entity) => entity.evidence.length > 0);
      for (const process of state.processes) {
        process.evidence = kept(process.evidence);
        process.documentIds = process.documentIds.filter((documentId) => !gone.has(documentId));
        for (const step of process.steps) {
          step.evidence = kept(step.evidence);
          if (step.evidence.length === 0) step.inferred = true;
        }
      }
      state.processes = state.processes.filter(
        (process) => process.evidence.length > 0 || process.steps.some((step) => step.evidence.length > 0),
      );
    });
    return removed;
  }

  upsertDocument(document: TailorDocument): void {
    this.change((state) => {
      const index = this.indexOfDocuments();
      if (!index.put(structuredClone(document))) this.documentIndex = null;
      const collection = state.collections.find((c) => c.id === document.collectionId);
      if (collection) collection.docCount = this.indexOfDocuments().activeCount(collection.id);
    });
  }

  findDocumentByOrigin(collectionId: string, origin: string): TailorDocument | undefined {
    return this.indexOfDocuments().byOrigin(collectionId, origin);
  }

  /**
   * Takes a reduction's result, copied so its caller keeps its own. Only what the caps keep is
   * copied: a reduction over a large corpus answers thousands of processes for a record of 200.
   */
  setSynthesis(result: SynthesisResult): void {
    this.update((state) => {
      state.entities = structuredClone(keptEntities(result.entities));
      state.processes = structuredClone(keptProcesses(result.processes));
      // Every rebuilt contradiction carries its resolution into its process, kept or not.
      const carried = carryResolutions(state.contradictions, result.contradictions);
      for (const contradiction of carried.contradictions) applyResolvedValue(state.processes, contradiction);
      state.contradictions = structuredClone(keptContradictions(carried.contradictions));
      this.reopenedContradictions = new Set(carried.reopened);
      if (result.corpusHash === undefined) delete state.corpusHash;
      else state.corpusHash = result.corpusHash;
      state.orgVersion += 1;
      state.stats.synthesisTokens += nonNegative(result.stats?.synthesisTokens);
      state.stats.mapCalls += nonNegative(result.stats?.mapCalls);
      state.stats.generationCalls += nonNegative(result.stats?.generationCalls);
      state.stats.lastAnalyzedAt = this.deps.now();
    });
  }

  addGenerationCost(tokens: number, calls = 1): void {
    this.update((state) => {
      state.stats.synthesisTokens += nonNegative(tokens);
      state.stats.generationCalls += nonNegative(calls);
    });
  }

  resolveContradiction(id: string, side: "a" | "b"): void {
    const contradiction = this.state.contradictions.find((c) => c.id === id);
    if (!contradiction) return;
    this.update(() => {
      contradiction.resolvedWith = side;
      contradiction.resolvedAt = this.deps.now();
      this.reopenedContradictions.delete(id);
      applyResolvedValue(this.state.processes, contradiction);
    });
  }

  /** Why an open contradiction asks again, when the last synthesis reopened it. */
  contradictionNote(id: string): string | undefined {
    return this.reopenedContradictions.has(id) ? NEW_EVIDENCE_NOTE : undefined;
  }

  recordCandidateGenerated(processId: string): void {
    this.learn(processId, (row) => (row.generated += 1));
  }

  recordCandidateOutcome(processId: string, outcome: "accepted" | "dismissed"): void {
    this.learn(processId, (row) => (outcome === "accepted" ? (row.accepted += 1) : (row.dismissed += 1)));
  }

  recordWalkthroughEdits(processId: string, stepIndexes: number[]): void {
    if (stepIndexes.length === 0) return;
    this.learn(processId, (row) => {
      for (const index of stepIndexes)
        row.editedStepCounts[String(index)] = (row.editedStepCounts[String(index)] ?? 0) + 1;
    });
  }

  /** How much earlier walkthroughs of the process needed edits, 0..1. */
  editPressure(processId: string): number {
    const row = this.state.learning.processes.find((r) => r.processId === processId);
    if (!row || row.generated === 0) return 0;
    const edits = Object.values(row.editedStepCounts).reduce((sum, n) => sum + (Number(n) || 0), 0);
    return Math.min(1, edits / row.generated);
  }

  exportJson(): string {
    return JSON.stringify(
      { schema: "corvanthe-halyx-tailor-org-model-v1", exportedAt: this.deps.now(), state: this.state },
      null,
      2,
    );
  }

  private learn(processId: string, change: (row: ProcessLearning) => void): void {
    this.update((state) => {
      let row = state.learning.processes.find((r) => r.processId === processId);
      if (!row) {
        row = { processId, generated: 0, accepted: 0, dismissed: 0, editedStepCounts: {}, updatedAt: this.deps.now() };
        state.learning.processes.push(row);
      }
      change(row);
      row.updatedAt = this.deps.now();
    });
  }

  private indexOfDocuments(): DocumentIndex {
    if (!this.documentIndex?.describes(this.state.documents))
      this.documentIndex = new DocumentIndex(this.state.documents);
    return this.documentIndex;
  }

  private notify(): void {
    this.listeners.notify(this.state);
  }

  private openStore(): Promise<StoreHandle | null> {
    this.store ??= this.deps.openStore().catch(() => {
      this.store = null;
      return null;
    });
    return this.store;
  }

  private readLocalCopy(): StoredRead {
    try {
      const text = this.deps.storage()?.getItem(ORG_MODEL_KEY);
      return text ? readLoadedOrgState(JSON.parse(text)) : null;
    } catch {
      return null;
    }
  }

  private async readStoreCopy(): Promise<StoredRead> {
    try {
      const store = await this.openStore();
      return store ? readLoadedOrgState(await store.get(ORG_MODEL_KEY)) : null;
    } catch {
      return null;
    }
  }

  private async readStored(): Promise<OrgModelState> {
    const local = this.readLocalCopy();
    const stored = await this.readStoreCopy();
    const winner =
      local && stored ? (stored.state.updatedAt >= local.state.updatedAt ? stored : local) : (stored ?? local);
    if (winner) {
      applyCaps(winner.state);
      this.state = winner.state;
      this.unread = winner.unread;
    }
    this.notify();
    return this.state;
  }

  private async write(): Promise<void> {
    const copy = storedOrgState(structuredClone(this.state), this.unread);
    try {
      this.deps.storage()?.setItem(ORG_MODEL_KEY, JSON.stringify(copy));
    } catch {
      // Full or refused storage: the record stays in memory.
    }
    try {
      const store = await this.openStore();
      if (store) {
        await store.set(ORG_MODEL_KEY, copy);
        await store.save();
      }
    } catch {
      // The next change tries again.
    }
  }
}
