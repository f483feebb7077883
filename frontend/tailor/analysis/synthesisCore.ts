// What every synthesis shares: the extract cache (one entry per document, for its current hash),
// collecting extracts from the cache, the corpus or a fresh prepass, the reduction into the
// organisation model with the tokens it books, and the time and duration of the last reduction.

import { findingLine } from "./findings";
import type { OrgModelState, TailorDocument } from "../orgModel/orgModelTypes";
import { tailorSettingsOf } from "../orgModel/tailorSettings";
import { type DocumentExtract, extractKeyOf } from "../synthesis/documentExtract";
import { type SynthesisEstimate, estimateSynthesis } from "../synthesis/estimate";
import { type PrepassInput, prepassExtract } from "../synthesis/prepass";
import { type ReduceInput, reduceExtracts } from "../synthesis/reduce";
import { type SynthesisWorld, knownSystemsOf, synthesisWorldOf } from "../synthesis/worldLinks";
import type { AnalysisScope, TailorAnalysisDeps } from "./analysisTypes";
import { readStoredExtract } from "./storedExtract";

const THROTTLE_FACTOR = 4;

export const textKeyOf = (documentId: string) => `doc_${documentId}.txt`;

export interface Reduction {
  processes: number;
  entities: number;
  contradictions: number;
  newProcesses: string[];
}

export interface Regeneration {
  /** Candidates neither superseded nor dismissed. */
  candidates: number;
  added: number;
}

export class SynthesisCore {
  private readonly cache = new Map<string, DocumentExtract>();
  private readonly cacheKeyOf = new Map<string, string>();
  private lastSynthesisAt: number | undefined;
  private lastSynthesisMs = 0;
  private reducing: Promise<unknown> = Promise.resolve();

  constructor(readonly deps: TailorAnalysisDeps) {}

  /** Whether at least max(floor, 4 × the last reduction's duration) has passed since it; true before any. */
  reductionDue(floorMs: number): boolean {
    if (this.lastSynthesisAt === undefined) return true;
    return this.deps.now() - this.lastSynthesisAt >= Math.max(floorMs, THROTTLE_FACTOR * this.lastSynthesisMs);
  }

  reset(): void {
    this.cache.clear();
    this.cacheKeyOf.clear();
    this.lastSynthesisAt = undefined;
    this.lastSynthesisMs = 0;
  }

  /** The estimate for the planning model; nothing is to be mapped where cloud models are not allowed. */
  estimateFor(state: OrgModelState, scope: AnalysisScope): SynthesisEstimate {
    const settings = tailorSettingsOf(this.deps.settings());
    const modelId = this.deps.llm.resolveModelForTask("planning");
    const estimate = estimateSynthesis(state.documents, state.collections, modelId, settings.synthesisBudgetTokens, {
      changedOnly: scope !== "all",
    });
    if (settings.cloudAllowed || estimate.isLocalModel) return estimate;
    const anything = estimate.chunks > 0 || estimate.localOnlyExcluded > 0;
    return {
      ...estimate,
      chunks: 0,
      calls: 0,
      estimatedTokens: 0,
      overBudget: false,
      localOnlyExcluded: anything ? estimate.documents - estimate.alreadyMapped : 0,
    };
  }

  prepass(document: TailorDocument, text: string, known = knownSystemsOf(this.world())): DocumentExtract {
    return prepassExtract(document.id, document.name, text, document.hash, known, this.deps.now());
  }

  /** The prepass of one fresh document, off the page's thread where the deps offer a worker. */
  async prepassOffPage(
    document: TailorDocument,
    text: string,
    known = knownSystemsOf(this.world()),
  ): Promise<DocumentExtract> {
    if (!this.deps.prepassInWorker) return this.prepass(document, text, known);
    const input: PrepassInput = {
      documentId: document.id,
      documentName: document.name,
      text,
      hash: document.hash,
      knownSystems: [...known],
      now: this.deps.now(),
    };
    return this.deps.prepassInWorker(input);
  }

  /**
   * The extract of each document: cached, stored for its hash, or a fresh prepass (off the page's
   * thread) written back. A prepass that fails fails the collection, and no document changes.
   */
  async collect(documents: readonly TailorDocument[], onDocument?: (name: string) => void): Promise<DocumentExtract[]> {
    const extracts: DocumentExtract[] = [];
    const prepassed = new Map<string, number>();
    let known: Set<string> | undefined;
    for (const document of documents) {
      onDocument?.(document.name);
      let extract = this.cached(document) ?? null;
      if (!extract) {
        extract = readStoredExtract(await this.read(extractKeyOf(document.id)), document.id, document.hash);
        if (extract) this.remember(extract);
      }
      if (!extract) {
        known ??= knownSystemsOf(this.world());
        extract = await this.prepassOffPage(document, (await this.read(textKeyOf(document.id))) ?? "", known);
        await this.write(extractKeyOf(document.id), JSON.stringify(extract));
        this.remember(extract);
        prepassed.set(document.id, extract.createdAt);
      }
      extracts.push(extract);
    }
    if (prepassed.size > 0)
      this.deps.orgModel.update((state) => {
        for (const document of state.documents) {
          const at = prepassed.get(document.id);
          if (at !== undefined) document.prepassAt = at;
        }
      });
    return extracts;
  }

  /**
   * Reduces the extracts into the organisation model, booking the given tokens. Reductions run one
   * after another, each from the model as it stands when it starts.
   */
  reduce(extracts: readonly DocumentExtract[], tokens = 0): Promise<Reduction> {
    const run = this.reducing.then(() => this.reduceNow(extracts, tokens));
    this.reducing = run.catch(() => undefined);
    return run;
  }

  private async reduceNow(extracts: readonly DocumentExtract[], tokens: number): Promise<Reduction> {
    const started = this.deps.now();
    const state = this.deps.orgModel.getState();
    const before = new Set(state.processes.map((process) => process.id));
    const editPressure: Record<string, number> = {};
    for (const process of state.processes) editPressure[process.id] = this.deps.orgModel.editPressure(process.id);
    const input: ReduceInput = {
      extracts,
      documents: state.documents,
      world: this.world(),
      previousEntities: state.entities,
      previousProcesses: state.processes,
      editPressure,
      now: started,
    };
    const result = this.deps.reduceInWorker ? await this.deps.reduceInWorker(input) : reduceExtracts(input);
    // Reading the answer of a large corpus and taking it into the model are each a long stretch
    // of the page's thread: the page paints between them.
    await this.deps.yieldToPage();
    this.deps.orgModel.setSynthesis({ ...result, stats: { synthesisTokens: tokens } });
    const reduced = new Set(extracts.map((extract) => extract.documentId));
    this.deps.orgModel.update((s) => {
      for (const document of s.documents)
        if (document.status === "extracted" && reduced.has(document.id)) document.status = "analyzed";
    });
    const finished = this.deps.now();
    this.lastSynthesisAt = finished;
    this.lastSynthesisMs = Math.max(0, finished - started);
    return {
      processes: result.processes.length,
      entities: result.entities.length,
      contradictions: result.contradictions.length,
      newProcesses: result.processes.filter((process) => !before.has(process.id)).map(findingLine),
    };
  }

  async regenerate(): Promise<Regeneration> {
    await this.deps.yieldToPage();
    const result = await this.deps.candidates.regenerateFromOrgModel();
    const candidates = result.candidates.filter(
      (candidate) => candidate.readiness !== "superseded" && candidate.readiness !== "dismissed",
    ).length;
    return { candidates, added: result.added };
  }

  /** Caches the extract, dropping the entry of the document's older hash. */
  remember(extract: DocumentExtract): void {
    const key = `${extract.documentId}:${extract.hash}`;
    const older = this.cacheKeyOf.get(extract.documentId);
    if (older !== undefined && older !== key) this.cache.delete(older);
    this.cache.set(key, extract);
    this.cacheKeyOf.set(extract.documentId, key);
  }

  cached(document: Pick<TailorDocument, "id" | "hash">): DocumentExtract | undefined {
    return this.cache.get(`${document.id}:${document.hash}`);
  }

  /** A corpus text, or null when absent or unreadable. */
  async read(key: string): Promise<string | null> {
    try {
      return await this.deps.corpus.read(key);
    } catch {
      return null;
    }
  }

  /** An extract can always be made again from its text, so a failed write is not fatal here. */
  async write(key: string, text: string): Promise<void> {
    try {
      await this.deps.corpus.write(key, text);
    } catch {
      // The next synthesis prepasses the document again.
    }
  }

  private world(): SynthesisWorld {
    return synthesisWorldOf(this.deps.world());
  }
}
