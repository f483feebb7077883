// Brings material into Tailor: picked or dropped paths, browser files, archives, pasted text,
// notes, tours, the user's own macros and runs, and the Artifact Library. Every source ends as
// redacted text in the corpus and a document in the organisation model; runs go one after another
// through a job chain and end with a receipt.

import { errorText } from "../../common/errorText";
import { ListenerSet } from "../../common/listenerSet";
import { noteDocument } from "../compose/noteDocument";
import type { SpokenSegment } from "../compose/spokenSteps";
import type { CollectionKind, TailorCollection } from "../orgModel/orgModelTypes";
import { tailorSettingsOf } from "../orgModel/tailorSettings";
import { extractKeyOf } from "../synthesis/documentExtract";
import type { PickMode, ScannedFile } from "../native/tailorNative";
import { docTextKey } from "./corpusStore";
import { type DropPathsHandler, DropRelay } from "./dropRelay";
import { lastSegment, routedCollectionLabel } from "./importRules";
import { recordVisibleRun, runImportInner, synthesiseAndEstimate } from "./importRun";
import { type RunBatch, sumProgress, sumReceipts } from "./runBatch";
import {
  ARTIFACT_SYNC_DEBOUNCE_MS,
  ARTIFACTS_COLLECTION_ID,
  type BrowserFile,
  type CancelToken,
  type ImportItem,
  type ImportOptions,
  type ImportOverride,
  type ImportProgress,
  type ImportReceipt,
  type ImportServiceDeps,
  MAX_RECEIPT_FINDINGS,
  TAILOR_DEFAULT_IGNORE,
  USAGE_COLLECTION_ID,
  USAGE_SYNC_DEBOUNCE_MS,
  WATCH_MIN_INTERVAL_MS,
} from "./importTypes";
import { linkRecordingCandidates } from "./linkRecordings";
import { type PathImportHost, type RunSpec, importPaths, importZip, resyncArchive, resyncFolder } from "./pathImport";
import type { RunContext } from "./runState";
import { artifactsRun, usagePreview, usageRun } from "./usageCollections";

export const COLLECTION_LABELS = {
  drop: "Dropped files",
  paste: "Pasted text",
  notes: "Told to Tailor",
  tours: "Tours",
  usage: "Your macros & runs",
  artifacts: "Artifact Library",
} as const;
const UNTITLED_COLLECTION = "Untitled collection";

export interface NoteOptions {
  segments?: SpokenSegment[];
  spoken?: boolean;
  localOnly?: boolean;
}

export interface TourImport {
  title: string;
  markdown: string;
  recordingId?: string;
  localOnly?: boolean;
  detail?: string;
}

interface QueuedRun extends RunSpec {
  overrides?: Map<string, ImportOverride>;
  silent?: boolean;
}

/** A copy that shares nothing with the run, which goes on changing its own record. */
const copyOf = (progress: ImportProgress): ImportProgress => ({
  ...progress,
  findings: [...progress.findings],
  ...(progress.receipt ? { receipt: structuredClone(progress.receipt) } : {}),
});
const copyProgress = (progress: ImportProgress | null): ImportProgress | null => (progress ? copyOf(progress) : null);

export class TailorImportService {
  private progress: ImportProgress | null = null;
  private readonly listeners = new ListenerSet<ImportProgress | null>();
  private readonly drops = new DropRelay();
  private chain: Promise<unknown> = Promise.resolve();
  private active: CancelToken | null = null;
  private pasteCount = 0;
  private initialised = false;
  private readonly lastScanAt = new Map<string, number>();
  private readonly releases: (() => void)[] = [];
  private readonly host: PathImportHost;

  constructor(private readonly deps: ImportServiceDeps) {
    this.host = {
      native: deps.native,
      folderCollection: (rootPath, localOnly) =>
        this.findOrCreate(
          (c) => c.kind === "folder" && c.rootPath === rootPath,
          () => ({
            kind: "folder",
            label: routedCollectionLabel(lastSegment(rootPath), localOnly),
            rootPath,
            localOnly,
          }),
        ),
      zipCollection: (archive, localOnly) =>
        this.findOrCreate(
          (c) => c.kind === "zip" && c.rootPath === archive.path,
          () => ({
            kind: "zip",
            label: routedCollectionLabel(archive.name, localOnly),
            rootPath: archive.path,
            localOnly,
          }),
        ),
      targetCollection: (options) => this.target(options, "drop"),
      documentsOf: (collectionId) => deps.orgModel.getState().documents.filter((d) => d.collectionId === collectionId),
      run: (spec) => this.runImport(spec),
      finish: (batch) => this.finishBatch(batch),
    };
  }

  init(): void {
    if (this.initialised) return;
    this.initialised = true;
    const { deps } = this;
    void deps.orgModel
      .ensureLoaded()
      .then(async () => {
        await this.syncArtifactsCollection().catch(() => null);
        await this.syncUsageCollection({ silent: true }).catch(() => null);
      })
      .catch(() => undefined);
    this.releases.push(
      this.debounced(deps.journal.subscribe, USAGE_SYNC_DEBOUNCE_MS, () => this.syncUsageCollection({ silent: true })),
      this.debounced(deps.artifacts.subscribe, ARTIFACT_SYNC_DEBOUNCE_MS, () => this.syncArtifactsCollection()),
      deps.native.onDropPaths(this.drops.deliver),
      deps.onPageActive(() => void this.rescanWatchedFolders("focus").catch(() => undefined)),
    );
  }

  dispose(): void {
    for (const release of this.releases.splice(0)) release();
  }

  subscribe = (listener: (progress: ImportProgress | null) => void): (() => void) =>
    this.listeners.subscribeWithCurrent(listener, copyProgress(this.progress));

  getProgress = (): ImportProgress | null => copyProgress(this.progress);

  /** Registers a handler for dropped paths; drops kept while none was registered reach it at once. */
  onDropPaths(handler: DropPathsHandler): () => void {
    return this.drops.register(handler);
  }

  /** Told of each drop that no handler took. */
  onUnclaimedDrop(listener: (paths: string[]) => void): () => void {
    return this.drops.onUnclaimedDrop(listener);
  }

  collectionFor(kind: CollectionKind, label: string, localOnly?: boolean): TailorCollection {
    const routed = routedCollectionLabel(label, localOnly);
    return this.findOrCreate(
      (c) =>
        c.kind === kind && (c.localOnly === true) === (localOnly === true) && (c.label === routed || c.label === label),
      () => ({ kind, label: routed, localOnly }),
    );
  }

  createCollection(fields: Partial<TailorCollection> & { kind: CollectionKind; label?: string }): TailorCollection {
    const collection: TailorCollection = {
      ...fields,
      id: fields.id ?? `col_${this.deps.newId()}`,
      label: fields.label?.trim() || UNTITLED_COLLECTION,
      ignore: fields.ignore ?? [...TAILOR_DEFAULT_IGNORE],
      docCount: 0,
      createdAt: this.deps.now(),
    };
    if (collection.localOnly !== true) delete collection.localOnly;
    this.deps.orgModel.upsertCollection(collection);
    return collection;
  }

  updateCollection(id: string, change: Partial<TailorCollection>): void {
    this.deps.orgModel.upsertCollection({ ...change, id });
  }

  async deleteCollection(id: string): Promise<void> {
    const removed = this.deps.orgModel.removeCollection(id);
    for (const document of removed)
      for (const key of [docTextKey(document.id), extractKeyOf(document.id)])
        await this.deps.corpus.delete(key).catch(() => 0);
    const analysis = await this.deps.analysis();
    analysis.resetCache();
    this.deps.orgModel.appendTimeline({
      type: "import",
      subjectId: id,
      outcome: "removed",
      note: `collection deleted (${removed.length} documents)`,
    });
    await analysis.synthesizeNow({ minIntervalMs: 0 }).catch(() => null);
  }

  async pickAndImport(mode: PickMode, options: ImportOptions = {}): Promise<ImportReceipt | null> {
    const paths = await this.deps.native.pickPaths(mode);
    return paths.length === 0 ? null : this.importPaths(paths, options);
  }

  async importPaths(paths: string[], options: ImportOptions = {}): Promise<ImportReceipt | null> {
    await this.deps.orgModel.ensureLoaded();
    return importPaths(this.host, paths, options);
  }

  async importZip(archive: ScannedFile, options: ImportOptions = {}): Promise<ImportReceipt> {
    await this.deps.orgModel.ensureLoaded();
    return importZip(this.host, archive, options);
  }

  async importFiles(files: readonly BrowserFile[], options: ImportOptions = {}): Promise<ImportReceipt> {
    await this.deps.orgModel.ensureLoaded();
    const items: ImportItem[] = files.map((file) => ({
      file,
      name: file.name,
      ext: /\.([^.]+)$/.exec(file.name)?.[1]?.toLowerCase() ?? "",
      sizeBytes: file.size,
      modifiedAt: file.lastModified,
      sourceKind: "file",
    }));
    return this.runImport({ collection: this.target(options, "drop"), items, skipped: [], options });
  }

  async importPastedText(text: string, title?: string, options: ImportOptions = {}): Promise<ImportReceipt | null> {
    if (!text.trim()) return null;
    await this.deps.orgModel.ensureLoaded();
    this.pasteCount += 1;
    const name = `${title?.trim() || `Pasted text ${this.pasteCount}`}.txt`;
    const item: ImportItem = {
      name,
      ext: "txt",
      sizeBytes: text.length,
      modifiedAt: this.deps.now(),
      sourceKind: "paste",
    };
    const overrides = new Map([[name, { text, originOverride: `paste:${this.deps.now()}` }]]);
    return this.runImport({
      collection: this.target(options, "paste"),
      items: [item],
      skipped: [],
      options,
      overrides,
    });
  }

  async importNote(text: string, title: string | undefined, note: NoteOptions = {}): Promise<ImportReceipt | null> {
    if (!text.trim()) return null;
    await this.deps.orgModel.ensureLoaded();
    const document = noteDocument(text, title, { segments: note.segments });
    const path = `note:${this.deps.now()}`;
    const recognised =
      document.stepCount >= 3 ? `${document.stepCount} steps recognised` : "kept as prose (no clear sequence)";
    const detail = `${note.spoken ? "dictated" : "typed"} · ${recognised}`;
    return this.runOverride("notes", { localOnly: note.localOnly }, `${document.title}.md`, path, "note", {
      text: document.markdown,
      originOverride: path,
      detail,
    });
  }

  async importTourDocument(tour: TourImport): Promise<ImportReceipt> {
    await this.deps.orgModel.ensureLoaded();
    const path = `tour:${this.deps.now()}`;
    return this.runOverride("tours", { localOnly: tour.localOnly }, `${tour.title}.md`, path, "tour", {
      text: tour.markdown,
      originOverride: path,
      ...(tour.recordingId ? { recordingId: tour.recordingId } : {}),
      ...(tour.detail ? { detail: tour.detail } : {}),
    });
  }

  usagePreview() {
    return usagePreview(this.deps);
  }

  async setLearnFromUse(on: boolean): Promise<void> {
    this.deps.saveTailorSettings({ learnFromUse: on });
    if (on) await this.syncUsageCollection({ silent: false });
    else if (this.deps.orgModel.getState().collections.some((c) => c.id === USAGE_COLLECTION_ID))
      await this.deleteCollection(USAGE_COLLECTION_ID);
  }

  async syncUsageCollection({ silent = true }: { silent?: boolean } = {}): Promise<ImportReceipt | null> {
    await this.deps.orgModel.ensureLoaded();
    if (!tailorSettingsOf(this.deps.settings()).learnFromUse) return null;
    const spec = usageRun(this.deps, () =>
      this.findOrCreate(
        (c) => c.id === USAGE_COLLECTION_ID,
        () => ({ id: USAGE_COLLECTION_ID, kind: "usage", label: COLLECTION_LABELS.usage, ignore: [] }),
      ),
    );
    return spec ? this.runImport({ ...spec, silent }) : null;
  }

  async syncArtifactsCollection(): Promise<ImportReceipt | null> {
    await this.deps.orgModel.ensureLoaded();
    const spec = artifactsRun(this.deps, () =>
      this.findOrCreate(
        (c) => c.id === ARTIFACTS_COLLECTION_ID,
        () => ({ id: ARTIFACTS_COLLECTION_ID, kind: "artifacts", label: COLLECTION_LABELS.artifacts, ignore: [] }),
      ),
    );
    return spec ? this.runImport({ ...spec, silent: true }) : null;
  }

  linkRecordingCandidates(): Promise<number> {
    return linkRecordingCandidates(this.deps);
  }

  async resync(collectionId: string, cancel?: CancelToken): Promise<ImportReceipt | null> {
    await this.deps.orgModel.ensureLoaded();
    const collection = this.deps.orgModel.getState().collections.find((c) => c.id === collectionId);
    if (!collection) return null;
    if (collection.kind === "artifacts")
      return (await this.syncArtifactsCollection()) ?? this.progress?.receipt ?? null;
    if (collection.kind === "usage") return this.syncUsageCollection({ silent: false });
    if (!collection.rootPath) return null;
    const options: ImportOptions = { collectionId, cancel };
    if (collection.kind === "zip") return resyncArchive(this.host, collection, options);
    this.lastScanAt.set(collectionId, this.deps.now());
    return resyncFolder(this.host, collection, options);
  }

  async rescanWatchedFolders(reason: string): Promise<void> {
    const { deps } = this;
    if (!deps.native.isAvailable() || this.active || deps.engineBusy()) return;
    const watched = deps.orgModel.getState().collections.filter((c) => c.kind === "folder" && c.watch && c.rootPath);
    if (watched.length === 0) return;
    const interval = Math.max(WATCH_MIN_INTERVAL_MS, tailorSettingsOf(deps.settings()).watchIntervalMinutes * 60_000);
    for (const collection of watched) {
      const last = this.lastScanAt.get(collection.id) ?? collection.lastSyncedAt ?? 0;
      if (reason === "focus" && deps.now() - last < interval) continue;
      await this.resync(collection.id).catch(() => null);
    }
  }

  cancel(): void {
    if (!this.active) return;
    this.active.cancelled = true;
    if (this.progress) this.publish({ ...this.progress, cancelled: true });
  }

  async clearAll(): Promise<void> {
    await this.deps.corpus.delete().catch(() => 0);
    await this.deps.orgModel.clear();
    await this.deps.candidates.clear();
    (await this.deps.analysis()).resetCache();
  }

  async readDocumentText(documentId: string): Promise<string | null> {
    const document = this.deps.orgModel.getState().documents.find((d) => d.id === documentId);
    if (!document) return null;
    return this.deps.corpus.read(document.extraction.textPath ?? docTextKey(document.id)).catch(() => null);
  }

  private runOverride(
    kind: "notes" | "tours",
    options: ImportOptions,
    name: string,
    path: string,
    sourceKind: "note" | "tour",
    override: ImportOverride,
  ): Promise<ImportReceipt> {
    const text = override.text ?? "";
    const item: ImportItem = { path, name, ext: "md", sizeBytes: text.length, modifiedAt: this.deps.now(), sourceKind };
    return this.runImport({
      collection: this.target(options, kind),
      items: [item],
      skipped: [],
      options,
      overrides: new Map([[path, override]]),
    });
  }

  private target(options: ImportOptions, kind: keyof typeof COLLECTION_LABELS): TailorCollection {
    const chosen = options.collectionId
      ? this.deps.orgModel.getState().collections.find((c) => c.id === options.collectionId)
      : undefined;
    return chosen ?? this.collectionFor(kind, COLLECTION_LABELS[kind], options.localOnly);
  }

  private findOrCreate(
    matches: (collection: TailorCollection) => boolean,
    fields: () => Partial<TailorCollection> & { kind: CollectionKind },
  ): TailorCollection {
    return this.deps.orgModel.getState().collections.find(matches) ?? this.createCollection(fields());
  }

  private publish(progress: ImportProgress): void {
    this.progress = copyOf(progress);
    // Each item publishes twice: a copy nobody receives is not made.
    if (this.listeners.size > 0) this.listeners.notify(copyProgress(this.progress));
  }

  private debounced(subscribe: (listener: () => void) => () => void, ms: number, action: () => Promise<unknown>) {
    let timer: unknown = null;
    const unsubscribe = subscribe(() => {
      if (timer !== null) this.deps.timers.clearTimeout(timer);
      timer = this.deps.timers.setTimeout(() => {
        timer = null;
        void action().catch(() => undefined);
      }, ms);
    });
    return () => {
      if (timer !== null) this.deps.timers.clearTimeout(timer);
      unsubscribe();
    };
  }

  private async context(): Promise<RunContext> {
    const [analysis, extraction] = await Promise.all([this.deps.analysis(), this.deps.loadTextExtraction()]);
    return {
      deps: this.deps,
      analysis,
      extraction,
      publish: (progress) => this.publish(progress),
      liveSynthesis: async (progress, minIntervalMs) => {
        try {
          const result = await analysis.synthesizeNow({ minIntervalMs });
          if (!result) return null;
          progress.processes = result.processes;
          progress.entities = result.entities;
          progress.candidates = result.candidates;
          progress.findings = [...result.newProcesses, ...progress.findings].slice(0, MAX_RECEIPT_FINDINGS);
          this.publish(progress);
          return null;
        } catch (error) {
          // A live synthesis is a preview: the import goes on without it, and its last one's
          // failure is said in the receipt.
          return errorText(error);
        }
      },
      linkRecordingCandidates: () => this.linkRecordingCandidates(),
    };
  }

  /** A batch ends in the chain after its runs: one synthesis over what they changed, one receipt. */
  private finishBatch(batch: RunBatch): Promise<ImportReceipt | null> {
    const job = this.chain.then(async () => {
      const receipt = sumReceipts(batch.runs.map((run) => run.receipt));
      if (!receipt) return null;
      const progress = sumProgress(batch, receipt);
      this.publish(progress);
      await synthesiseAndEstimate(await this.context(), progress, receipt, batch.changed);
      receipt.finishedAt = this.deps.now();
      // Each run's timeline event and journal record, with what the batch's synthesis found.
      for (const run of batch.runs) {
        if (run.silent) continue;
        const found = { processesFound: receipt.processesFound, candidatesReady: receipt.candidatesReady };
        recordVisibleRun(this.deps, run.collection, { ...run.receipt, ...found }, batch.changed);
      }
      progress.running = false;
      progress.receipt = receipt;
      this.publish(progress);
      return receipt;
    });
    this.chain = job.catch(() => undefined);
    return job;
  }

  /** Every run waits for the one before it; a failed run does not break the chain. */
  private runImport(spec: QueuedRun): Promise<ImportReceipt> {
    const job = this.chain.then(async () => {
      await this.deps.orgModel.ensureLoaded();
      const collection =
        this.deps.orgModel.getState().collections.find((c) => c.id === spec.collection.id) ??
        this.createCollection(spec.collection);
      const cancel = spec.options.cancel ?? { cancelled: false };
      this.active = cancel;
      const shown =
        spec.silent && this.progress && !this.progress.background && this.progress.receipt ? this.progress : null;
      try {
        return await runImportInner(await this.context(), {
          collection,
          items: spec.items,
          skipped: spec.skipped,
          overrides: spec.overrides,
          silent: spec.silent,
          truncated: spec.truncated,
          cancel,
          batch: spec.batch,
        });
      } finally {
        this.active = null;
        if (shown) this.publish(shown);
      }
    });
    this.chain = job.catch(() => undefined);
    return job;
  }
}
