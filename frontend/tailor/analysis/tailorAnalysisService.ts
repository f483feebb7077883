// When Tailor's synthesis runs, and what it keeps between runs: the free prepass of each imported
// document, a throttled immediate reduction (no model call), and the full analysis that maps
// changed documents through the planning model within the token budget before reducing.

import { errorText } from "../../common/errorText";
import { findCatalogueRow } from "../../models/modelCatalogue";
import { classifyModelId } from "../../models/modelClass";
import type { OrgModelState, TailorDocument } from "../orgModel/orgModelTypes";
import { tailorSettingsOf } from "../orgModel/tailorSettings";
import { type DocumentExtract, extractKeyOf } from "../synthesis/documentExtract";
import { type SynthesisEstimate, estimateSynthesis } from "../synthesis/estimate";
import { mergeMapped } from "../synthesis/mapPass";
import { prepassExtract } from "../synthesis/prepass";
import { reduceExtracts } from "../synthesis/reduce";
import { type SynthesisWorld, knownSystemsOf, synthesisWorldOf } from "../synthesis/worldLinks";
import type {
  AnalysisProgress,
  AnalysisScope,
  AnalyzeOptions,
  CancelToken,
  ProgressListener,
  SynthesisResult,
  TailorAnalysis,
  TailorAnalysisDeps,
} from "./analysisTypes";
import { MAX_FINDINGS, findingLine, frontFindings, orderBySourcePriority } from "./findings";
import { mapChunks } from "./mapChunks";
import { readStoredExtract } from "./storedExtract";

export const ALREADY_RUNNING = "An analysis is already running.";
const NOTHING_TO_MAP = "Nothing new to map — reusing stored extracts (zero LLM).";
const INTERIM_REDUCE_MS = 1200;
const THROTTLE_FACTOR = 4;

export const textKeyOf = (documentId: string) => `doc_${documentId}.txt`;

const grouped = (n: number) => n.toLocaleString();
const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? "" : "s"}`;

interface Reduction {
  processes: number;
  entities: number;
  contradictions: number;
  newProcesses: string[];
}

interface Regeneration {
  candidates: number;
  added: number;
}

export class TailorAnalysisService implements TailorAnalysis {
  private running = false;
  private readonly cache = new Map<string, DocumentExtract>();
  private readonly cacheKeyOf = new Map<string, string>();
  private lastSynthesisAt: number | undefined;
  private lastSynthesisMs = 0;

  constructor(private readonly deps: TailorAnalysisDeps) {}

  isRunning(): boolean {
    return this.running;
  }

  async prepassOne(document: TailorDocument, text: string): Promise<DocumentExtract> {
    const extract = prepassExtract(
      document.id,
      document.name,
      text,
      document.hash,
      knownSystemsOf(this.world()),
      this.deps.now(),
    );
    await this.deps.corpus.write(extractKeyOf(document.id), JSON.stringify(extract));
    this.remember(extract);
    return extract;
  }

  async synthesizeNow(
    options: { minIntervalMs?: number; skipCandidates?: boolean } = {},
  ): Promise<SynthesisResult | null> {
    if (options.minIntervalMs !== undefined && options.minIntervalMs > 0 && this.lastSynthesisAt !== undefined) {
      const interval = Math.max(options.minIntervalMs, THROTTLE_FACTOR * this.lastSynthesisMs);
      if (this.deps.now() - this.lastSynthesisAt < interval) return null;
    }
    const state = await this.deps.orgModel.ensureLoaded();
    const extracts = await this.collect(orderBySourcePriority(state.documents));
    const reduction = this.reduce(extracts);
    const regeneration = options.skipCandidates ? { candidates: 0, added: 0 } : await this.regenerate();
    return { ...reduction, candidates: regeneration.candidates };
  }

  async estimate(options: { scope?: AnalysisScope } = {}): Promise<SynthesisEstimate> {
    const state = await this.deps.orgModel.ensureLoaded();
    return this.estimateFor(state, options.scope ?? "changed");
  }

  async analyze(
    options: AnalyzeOptions,
    onProgress: ProgressListener = () => undefined,
    cancel: CancelToken = { cancelled: false },
  ): Promise<AnalysisProgress> {
    if (this.running) throw new Error(ALREADY_RUNNING);
    this.running = true;
    const progress: AnalysisProgress = {
      phase: "prepass",
      done: 0,
      total: 0,
      tokens: 0,
      failures: [],
      findings: [],
      found: { processes: 0, entities: 0, contradictions: 0, candidates: 0, newProcesses: 0 },
    };
    const report = () =>
      onProgress({
        ...progress,
        failures: progress.failures.map((failure) => ({ ...failure })),
        findings: [...progress.findings],
        found: { ...progress.found },
      });
    try {
      return await new AnalysisRun(this, options, progress, report, cancel).run();
    } catch (error) {
      progress.phase = "error";
      progress.note = errorText(error);
      report();
      throw error;
    } finally {
      this.running = false;
    }
  }

  resetCache(): void {
    this.cache.clear();
    this.cacheKeyOf.clear();
    this.lastSynthesisAt = undefined;
    this.lastSynthesisMs = 0;
  }

  // ---- shared with the run

  /** @internal */
  get depsForRun(): TailorAnalysisDeps {
    return this.deps;
  }

  /** @internal The time since the last reduction is at least max(floor, 4 × its duration). */
  reductionDue(floorMs: number): boolean {
    if (this.lastSynthesisAt === undefined) return true;
    return this.deps.now() - this.lastSynthesisAt >= Math.max(floorMs, THROTTLE_FACTOR * this.lastSynthesisMs);
  }

  /** @internal */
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

  /** @internal The extract of each document: cached, stored for its hash, or a fresh prepass. */
  async collect(documents: readonly TailorDocument[], onDocument?: (name: string) => void): Promise<DocumentExtract[]> {
    const extracts: DocumentExtract[] = [];
    const prepassed = new Map<string, number>();
    let known: Set<string> | null = null;
    for (const document of documents) {
      onDocument?.(document.name);
      let extract = this.cache.get(`${document.id}:${document.hash}`) ?? null;
      if (!extract) {
        extract = readStoredExtract(await this.readCorpus(extractKeyOf(document.id)), document.id, document.hash);
        if (extract) this.remember(extract);
      }
      if (!extract) {
        known ??= knownSystemsOf(this.world());
        const text = (await this.readCorpus(textKeyOf(document.id))) ?? "";
        const now = this.deps.now();
        extract = prepassExtract(document.id, document.name, text, document.hash, known, now);
        await this.writeCorpus(extractKeyOf(document.id), JSON.stringify(extract));
        this.remember(extract);
        prepassed.set(document.id, now);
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

  /** @internal Reduces the extracts into the organisation model, booking the given tokens. */
  reduce(extracts: readonly DocumentExtract[], tokens = 0): Reduction {
    const started = this.deps.now();
    const state = this.deps.orgModel.getState();
    const before = new Set(state.processes.map((process) => process.id));
    const editPressure: Record<string, number> = {};
    for (const process of state.processes) editPressure[process.id] = this.deps.orgModel.editPressure(process.id);
    const result = reduceExtracts({
      extracts,
      documents: state.documents,
      world: this.world(),
      previousEntities: state.entities,
      previousProcesses: state.processes,
      editPressure,
      now: started,
    });
    this.deps.orgModel.setSynthesis({ ...result, stats: { synthesisTokens: tokens } });
    const extracted = new Set(extracts.map((extract) => extract.documentId));
    this.deps.orgModel.update((s) => {
      for (const document of s.documents)
        if (document.status === "extracted" && extracted.has(document.id)) document.status = "analyzed";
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

  /** @internal Regenerates the candidates; answers the active count and how many were added. */
  async regenerate(): Promise<Regeneration> {
    const result = await this.deps.candidates.regenerateFromOrgModel();
    const candidates = result.candidates.filter(
      (candidate) => candidate.readiness !== "superseded" && candidate.readiness !== "dismissed",
    ).length;
    return { candidates, added: result.added };
  }

  /** @internal */
  remember(extract: DocumentExtract): void {
    const key = `${extract.documentId}:${extract.hash}`;
    const older = this.cacheKeyOf.get(extract.documentId);
    if (older !== undefined && older !== key) this.cache.delete(older);
    this.cache.set(key, extract);
    this.cacheKeyOf.set(extract.documentId, key);
  }

  /** @internal */
  cached(document: TailorDocument): DocumentExtract | undefined {
    return this.cache.get(`${document.id}:${document.hash}`);
  }

  /** @internal */
  async readCorpus(key: string): Promise<string | null> {
    try {
      return await this.deps.corpus.read(key);
    } catch {
      return null;
    }
  }

  /** @internal The extract can always be made again from the text, so a failed write is not fatal. */
  async writeCorpus(key: string, text: string): Promise<void> {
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

/** One call of `analyze`: its progress, its booked tokens and the steps in order. */
class AnalysisRun {
  private spent = 0;
  private booked = 0;
  private addedCandidates = 0;
  private newProcesses = 0;
  private readonly deps: TailorAnalysisDeps;

  constructor(
    private readonly service: TailorAnalysisService,
    private readonly options: AnalyzeOptions,
    private readonly progress: AnalysisProgress,
    private readonly report: () => void,
    private readonly cancel: CancelToken,
  ) {
    this.deps = service.depsForRun;
  }

  async run(): Promise<AnalysisProgress> {
    const scope = this.options.scope ?? "changed";
    const state = await this.deps.orgModel.ensureLoaded();
    const estimate = this.service.estimateFor(state, scope);
    if (estimate.overBudget && !this.options.allowOverBudget && !this.options.deterministicOnly)
      throw new Error(
        `Estimated ${grouped(estimate.estimatedTokens)} tokens exceeds the Tailor budget (${grouped(estimate.budgetTokens)}). ` +
          "Raise the budget in Settings or analyze changed documents only.",
      );

    const active = orderBySourcePriority(state.documents);
    this.progress.total = active.length;
    this.report();
    const extracts = await this.service.collect(active, (name) => {
      this.progress.current = name;
      this.progress.done += 1;
      this.report();
    });
    this.progress.done = active.length;
    await this.deps.yieldToPage();
    await this.reduceAndRegenerate(extracts);

    if (!this.options.deterministicOnly && !this.cancel.cancelled) await this.mapPhase(active, estimate, scope);

    this.progress.phase = "reduce";
    this.report();
    await this.reduceAndRegenerate(
      await this.service.collect(orderBySourcePriority(this.deps.orgModel.getState().documents)),
    );
    return this.finish();
  }

  private async mapPhase(active: readonly TailorDocument[], estimate: SynthesisEstimate, scope: AnalysisScope) {
    const settings = tailorSettingsOf(this.deps.settings());
    const state = this.deps.orgModel.getState();
    const localOnly = new Set(state.collections.filter((c) => c.localOnly === true).map((c) => c.id));
    const model = classifyModelId(estimate.model);
    const toMap = active.filter((document) => {
      if (scope !== "all" && this.isMapped(document)) return false;
      if (model.isLocal) return true;
      return settings.cloudAllowed && !localOnly.has(document.collectionId);
    });
    this.progress.phase = "map";
    this.progress.done = 0;
    this.progress.total = toMap.length;
    this.progress.note =
      toMap.length === 0
        ? NOTHING_TO_MAP
        : `Mapping with ${findCatalogueRow(estimate.model)?.label ?? estimate.model} (${estimate.provider ?? "unknown"})`;
    this.report();
    for (const document of toMap) {
      if (this.cancel.cancelled) break;
      await this.mapOne(document, estimate);
      if (!this.cancel.cancelled && this.service.reductionDue(INTERIM_REDUCE_MS)) {
        const documents = orderBySourcePriority(this.deps.orgModel.getState().documents);
        await this.reduceAndRegenerate(await this.service.collect(documents));
      }
      this.progress.done += 1;
      this.report();
    }
  }

  private isMapped(document: TailorDocument): boolean {
    if (document.mappedHash !== undefined && document.mappedHash === document.hash) return true;
    return this.service.cached(document)?.level === "mapped";
  }

  private async mapOne(document: TailorDocument, estimate: SynthesisEstimate): Promise<void> {
    this.progress.current = document.name;
    this.report();
    const text = (await this.service.readCorpus(textKeyOf(document.id))) ?? "";
    const mapped = await mapChunks(document.name, text, this.deps.llm, {
      cancel: this.cancel,
      onCall: () => this.deps.orgModel.update((state) => (state.stats.mapCalls += 1)),
      onFailure: (error) => this.progress.failures.push({ document: document.name, error }),
      afterChunk: async (tokens) => {
        this.spent += tokens;
        this.progress.tokens = this.spent;
        this.report();
        await this.deps.yieldToPage();
      },
    });
    if (this.cancel.cancelled || !mapped.answered) return;
    const [base] = await this.service.collect([document]);
    const mappedBy = `${estimate.provider ?? "unknown"}:${estimate.model}`;
    const extract = mergeMapped(base, mapped.items, mappedBy, this.deps.now());
    await this.service.writeCorpus(extractKeyOf(document.id), JSON.stringify(extract));
    this.service.remember(extract);
    const now = this.deps.now();
    this.deps.orgModel.update((state) => {
      const stored = state.documents.find((d) => d.id === document.id);
      if (!stored) return;
      stored.mappedAt = now;
      stored.mappedHash = document.hash;
      stored.status = "analyzed";
    });
  }

  private async reduceAndRegenerate(extracts: readonly DocumentExtract[]): Promise<void> {
    const reduction = this.service.reduce(extracts, this.spent - this.booked);
    this.booked = this.spent;
    const regeneration = await this.service.regenerate();
    this.addedCandidates += regeneration.added;
    this.newProcesses += reduction.newProcesses.length;
    this.progress.findings = frontFindings(reduction.newProcesses, this.progress.findings).slice(0, MAX_FINDINGS);
    this.progress.found = {
      processes: reduction.processes,
      entities: reduction.entities,
      contradictions: reduction.contradictions,
      candidates: regeneration.candidates,
      newProcesses: this.newProcesses,
    };
    this.report();
  }

  private finish(): AnalysisProgress {
    const cancelled = this.cancel.cancelled;
    const { processes, entities, contradictions, candidates } = this.progress.found;
    const failures = this.progress.failures.length;
    this.deps.orgModel.appendTimeline({
      type: cancelled ? "recalibrate" : "synthesize",
      subjectId: this.deps.orgModel.getState().orgId,
      outcome: cancelled ? "partial" : "success",
      note:
        `${processes} processes · ${entities} entities · ${contradictions} contradictions · ` +
        `${candidates} candidates · ~${this.spent} tokens` +
        (failures > 0 ? ` · ${failures} chunk failure(s)` : ""),
    });
    this.progress.phase = cancelled ? "cancelled" : "done";
    this.progress.tokens = this.spent;
    delete this.progress.current;
    this.progress.note =
      `${processes} processes, ${entities} entities, ${plural(candidates, "mission candidate")} ` +
      `(${this.addedCandidates} new)` +
      (contradictions > 0 ? `, ${contradictions} contradictions to resolve` : "") +
      ".";
    this.report();
    return {
      ...this.progress,
      failures: this.progress.failures.map((failure) => ({ ...failure })),
      findings: [...this.progress.findings],
      found: { ...this.progress.found },
    };
  }
}
