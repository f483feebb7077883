// One full analysis: the estimate against the budget, the prepass of every active document, a
// first reduction, the map pass over the documents that need it (with interim reductions), the
// final reduction, the timeline event and the closing note. Tokens are booked as each answered
// map call costs them, so what else the page asks of models meanwhile is never charged here.

import { findCatalogueRow } from "../../models/modelCatalogue";
import { classifyModelId } from "../../models/modelClass";
import type { TailorDocument } from "../orgModel/orgModelTypes";
import { tailorSettingsOf } from "../orgModel/tailorSettings";
import { extractKeyOf } from "../synthesis/documentExtract";
import type { SynthesisEstimate } from "../synthesis/estimate";
import { mergeMapped } from "../synthesis/mapPass";
import type { AnalysisProgress, AnalysisScope, AnalyzeOptions, CancelToken, TailorAnalysisDeps } from "./analysisTypes";
import { frontFindings, orderBySourcePriority } from "./findings";
import { mapChunks } from "./mapChunks";
import { type SynthesisCore, textKeyOf } from "./synthesisCore";

const NOTHING_TO_MAP = "Nothing new to map — reusing stored extracts (zero LLM).";
const INTERIM_REDUCE_MS = 1200;

const grouped = (n: number) => n.toLocaleString();
const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? "" : "s"}`;

export function budgetMessage(estimate: Pick<SynthesisEstimate, "estimatedTokens" | "budgetTokens">): string {
  return (
    `Estimated ${grouped(estimate.estimatedTokens)} tokens exceeds the Tailor budget (${grouped(estimate.budgetTokens)}). ` +
    "Raise the budget in Settings or analyze changed documents only."
  );
}

export function copyProgress(progress: AnalysisProgress): AnalysisProgress {
  return {
    ...progress,
    failures: progress.failures.map((failure) => ({ ...failure })),
    findings: [...progress.findings],
    found: { ...progress.found },
  };
}

export class AnalysisRun {
  private spent = 0;
  private booked = 0;
  private addedCandidates = 0;
  private newProcesses = 0;
  private readonly deps: TailorAnalysisDeps;

  constructor(
    private readonly core: SynthesisCore,
    private readonly options: AnalyzeOptions,
    private readonly progress: AnalysisProgress,
    private readonly report: () => void,
    private readonly cancel: CancelToken,
  ) {
    this.deps = core.deps;
  }

  async run(): Promise<AnalysisProgress> {
    const scope = this.options.scope ?? "changed";
    const state = await this.deps.orgModel.ensureLoaded();
    const estimate = this.core.estimateFor(state, scope);
    if (estimate.overBudget && !this.options.allowOverBudget && !this.options.deterministicOnly)
      throw new Error(budgetMessage(estimate));

    const active = orderBySourcePriority(state.documents);
    this.progress.total = active.length;
    this.report();
    const extracts = await this.core.collect(active, (name) => {
      this.progress.current = name;
      this.progress.done += 1;
      this.report();
    });
    await this.deps.yieldToPage();
    await this.reduceAndRegenerate(extracts);

    if (!this.options.deterministicOnly && !this.cancel.cancelled) await this.mapPhase(active, estimate, scope);

    this.progress.phase = "reduce";
    this.report();
    await this.reduceAndRegenerate(await this.collectActive());
    return this.finish();
  }

  private collectActive() {
    return this.core.collect(orderBySourcePriority(this.deps.orgModel.getState().documents));
  }

  private async mapPhase(active: readonly TailorDocument[], estimate: SynthesisEstimate, scope: AnalysisScope) {
    const settings = tailorSettingsOf(this.deps.settings());
    const localOnly = new Set(
      this.deps.orgModel
        .getState()
        .collections.filter((c) => c.localOnly === true)
        .map((c) => c.id),
    );
    const isLocal = classifyModelId(estimate.model).isLocal;
    const toMap = active.filter((document) => {
      if (scope !== "all" && this.isMapped(document)) return false;
      return isLocal || (settings.cloudAllowed && !localOnly.has(document.collectionId));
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
      if (!this.cancel.cancelled && this.core.reductionDue(INTERIM_REDUCE_MS))
        await this.reduceAndRegenerate(await this.collectActive());
      this.progress.done += 1;
      this.report();
    }
  }

  private isMapped(document: TailorDocument): boolean {
    if (document.mappedHash !== undefined && document.mappedHash === document.hash) return true;
    return this.core.cached(document)?.level === "mapped";
  }

  private async mapOne(document: TailorDocument, estimate: SynthesisEstimate): Promise<void> {
    this.progress.current = document.name;
    this.report();
    const text = (await this.core.read(textKeyOf(document.id))) ?? "";
    const mapped = await mapChunks(document.name, text, this.deps.llm, {
      cancel: this.cancel,
      onCall: () => this.deps.orgModel.update((state) => void (state.stats.mapCalls += 1)),
      onFailure: (error) => this.progress.failures.push({ document: document.name, error }),
      afterChunk: async (tokens) => {
        this.spent += tokens;
        this.progress.tokens = this.spent;
        this.report();
        await this.deps.yieldToPage();
      },
    });
    if (this.cancel.cancelled || !mapped.answered) return;
    const [base] = await this.core.collect([document]);
    const now = this.deps.now();
    const extract = mergeMapped(base, mapped.items, `${estimate.provider ?? "unknown"}:${estimate.model}`, now);
    await this.core.write(extractKeyOf(document.id), JSON.stringify(extract));
    this.core.remember(extract);
    this.deps.orgModel.update((state) => {
      const stored = state.documents.find((d) => d.id === document.id);
      if (!stored) return;
      stored.mappedAt = now;
      stored.mappedHash = document.hash;
      stored.status = "analyzed";
    });
  }

  private async reduceAndRegenerate(extracts: Awaited<ReturnType<SynthesisCore["collect"]>>): Promise<void> {
    const reduction = await this.core.reduce(extracts, this.spent - this.booked);
    this.booked = this.spent;
    const regeneration = await this.core.regenerate();
    this.addedCandidates += regeneration.added;
    this.newProcesses += reduction.newProcesses.length;
    this.progress.findings = frontFindings(reduction.newProcesses, this.progress.findings);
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
    return copyProgress(this.progress);
  }
}
