// When Tailor's synthesis runs: the free prepass of each imported document, a throttled immediate
// reduction that regenerates the candidates without any model call, and the full analysis that
// maps changed documents through the planning model within the token budget. One analysis at a
// time; the extract cache and the last reduction's timing live as long as the page.

import { errorText } from "../../common/errorText";
import type { TailorDocument } from "../orgModel/orgModelTypes";
import { type DocumentExtract, extractKeyOf } from "../synthesis/documentExtract";
import type { SynthesisEstimate } from "../synthesis/estimate";
import { AnalysisRun, copyProgress } from "./analysisRun";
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
import { orderBySourcePriority } from "./findings";
import { readStoredExtract } from "./storedExtract";
import { SynthesisCore } from "./synthesisCore";

export { textKeyOf } from "./synthesisCore";

export const ALREADY_RUNNING = "An analysis is already running.";
/** Texts at least this long are prepassed off the page. */
export const PREPASS_OFF_PAGE_CHARS = 200_000;

export class TailorAnalysisService implements TailorAnalysis {
  private running = false;
  private readonly core: SynthesisCore;

  constructor(private readonly deps: TailorAnalysisDeps) {
    this.core = new SynthesisCore(deps);
  }

  isRunning(): boolean {
    return this.running;
  }

  /**
   * The prepass of a freshly imported (redacted) text, stored beside it in the corpus. A long text's
   * runs off the page where it can (one held the page a quarter of a second); its answer is read
   * back as a stored extract is, and a failed one is run here.
   */
  async prepassOne(document: TailorDocument, text: string): Promise<DocumentExtract> {
    const offPage = await this.prepassOffPage(document, text);
    const extract = offPage?.extract ?? this.core.prepass(document, text);
    await this.deps.corpus.write(extractKeyOf(document.id), offPage?.json ?? JSON.stringify(extract));
    this.core.remember(extract);
    return extract;
  }

  private async prepassOffPage(document: TailorDocument, text: string) {
    const inWorker = this.deps.prepassInWorker;
    if (!inWorker || text.length < PREPASS_OFF_PAGE_CHARS) return null;
    try {
      const json = await inWorker({
        documentId: document.id,
        documentName: document.name,
        text,
        hash: document.hash,
        knownSystems: [...this.core.knownSystems()],
        now: this.deps.now(),
      });
      const extract = readStoredExtract(json, document.id, document.hash);
      return extract ? { extract, json } : null;
    } catch {
      return null;
    }
  }

  /** Nothing when a minimum interval is given and the last reduction is more recent than max(it, 4 × its time). */
  async synthesizeNow(
    options: { minIntervalMs?: number; skipCandidates?: boolean } = {},
  ): Promise<SynthesisResult | null> {
    const interval = options.minIntervalMs ?? 0;
    if (interval > 0 && !this.core.reductionDue(interval)) return null;
    const state = await this.deps.orgModel.ensureLoaded();
    const reduction = await this.core.reduce(await this.core.collect(orderBySourcePriority(state.documents)));
    const candidates = options.skipCandidates ? 0 : (await this.core.regenerate()).candidates;
    return { ...reduction, candidates };
  }

  async estimate(options: { scope?: AnalysisScope } = {}): Promise<SynthesisEstimate> {
    const state = await this.deps.orgModel.ensureLoaded();
    return this.core.estimateFor(state, options.scope ?? "changed");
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
    const report = () => onProgress(copyProgress(progress));
    try {
      return await new AnalysisRun(this.core, options, progress, report, cancel).run();
    } catch (error) {
      progress.phase = "error";
      progress.note = errorText(error);
      report();
      throw error;
    } finally {
      this.running = false;
    }
  }

  /** Forgets cached extracts and the last reduction (after a collection is deleted or everything cleared). */
  resetCache(): void {
    this.core.reset();
  }
}
