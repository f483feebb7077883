// The mission candidates: kept in local storage at once and, inside the desktop shell, in the
// store file "tailor.json" beside the organisation model a moment later; regenerated after every
// synthesis without losing what the user did; promoted when a schedule is made from one's plan.

import type { TimerApi } from "../../common/clock";
import { errorText } from "../../common/errorText";
import { DebouncedWriter } from "../../common/debouncedWriter";
import { ListenerSet } from "../../common/listenerSet";
import type { StoreHandle } from "../../shell/native";
import { type RandomText, randomBase36 } from "../../worldModel/worldState";
import type { OrgModelService } from "../orgModel/orgModelService";
import { CANDIDATES_EXPORT_SCHEMA, CANDIDATES_KEY, acceptCandidates, acceptStore, emptyStore } from "./candidateRecord";
import { type UnreadEntry, withUnread } from "../../common/unreadEntries";
import {
  type CandidateStore,
  type ImportCandidatesResult,
  type MissionCandidate,
  type PromotionGate,
  type PromotionKind,
  type ReconcileResult,
  isOpenReadiness,
} from "./candidateTypes";
import { generateCandidates } from "./generateCandidates";
import { evaluatePromotionGate, requiredEvidenceRatioForPolicy } from "./promotionGate";
import { capCandidates, readinessForBindings, reconcileCandidates } from "./reconcileCandidates";

export { CANDIDATES_KEY } from "./candidateRecord";

const SAVE_DELAY_MS = 300;

/** The part of the organisation model the candidates read and teach. */
export type CandidateOrgModel = Pick<
  OrgModelService,
  "getState" | "recordCandidateGenerated" | "recordCandidateOutcome" | "recordWalkthroughEdits" | "appendTimeline"
>;

/** A schedule as the promotion watch reads it. */
export interface ScheduleLink {
  schedule_id: string;
  source_plan_id: string;
  source_history_id: string;
}

/** The scheduler's list of schedules; the listener is called at once and on every change. */
export interface ScheduleSource {
  subscribe(listener: (schedules: readonly ScheduleLink[]) => void): () => void;
}

export interface MissionCandidateDeps {
  storage: () => Storage | undefined;
  /** The store file "tailor.json" inside the shell; null outside it. */
  openStore: () => Promise<StoreHandle | null>;
  now: () => number;
  timers: TimerApi;
  orgModel: CandidateOrgModel;
  /** The verification policy of the settings ("strict", "lenient", …). */
  verificationPolicy: () => string;
  random?: RandomText;
}

/** The stored form of the record: its list may hold entries no reader takes. */
type StoredCandidates = Omit<CandidateStore, "candidates"> & { candidates: unknown[] };

export type CandidateListener = (candidates: readonly MissionCandidate[]) => void;

export class MissionCandidateService {
  private record: CandidateStore;
  /** The stored entries that are no candidate, written back with every change (cleared with the rest). */
  private unread: UnreadEntry[] = [];
  private loading: Promise<void> | null = null;
  private store: Promise<StoreHandle | null> | null = null;
  private readonly listeners = new ListenerSet<readonly MissionCandidate[]>();
  private readonly writer: DebouncedWriter;
  private readonly random: RandomText;
  private stopWatch: (() => void) | null = null;

  constructor(private readonly deps: MissionCandidateDeps) {
    this.random = deps.random ?? randomBase36;
    this.record = this.readLocalCopy() ?? emptyStore(0);
    this.writer = new DebouncedWriter(deps.timers, SAVE_DELAY_MS, () => void this.writeStore());
  }

  /** Reads the store file's copy once and takes it when it is valid and newer; concurrent callers share it. */
  ensureLoaded(): Promise<void> {
    this.loading ??= this.readStoreCopy();
    return this.loading;
  }

  /** The current list; a new array after every change, so views may compare it. */
  list = (): readonly MissionCandidate[] => this.record.candidates;

  get(id: string): MissionCandidate | undefined {
    return this.record.candidates.find((candidate) => candidate.id === id);
  }

  /** Not called at once. */
  subscribe = (listener: CandidateListener): (() => void) => this.listeners.subscribe(listener);

  update(id: string, change: (candidate: MissionCandidate) => MissionCandidate): void {
    const at = this.record.candidates.findIndex((candidate) => candidate.id === id);
    if (at < 0) return;
    const candidates = [...this.record.candidates];
    candidates[at] = change(structuredClone(candidates[at]));
    this.persist(candidates);
  }

  async regenerateFromOrgModel(): Promise<ReconcileResult> {
    await this.ensureLoaded();
    const model = this.deps.orgModel.getState();
    const before = new Map<string, number>();
    for (const candidate of this.record.candidates)
      if (candidate.sourceProcessId !== undefined)
        before.set(candidate.sourceProcessId, Math.max(before.get(candidate.sourceProcessId) ?? 0, candidate.version));
    const generated = generateCandidates(model, model.corpusHash ?? "", { now: this.deps.now(), random: this.random });
    const result = reconcileCandidates(this.record.candidates, generated.candidates, model);
    const generatedFor = new Set<string>();
    for (const candidate of result.candidates) {
      const processId = candidate.sourceProcessId;
      if (processId === undefined || candidate.readiness === "superseded") continue;
      const previous = before.get(processId);
      if (previous === undefined || candidate.version > previous) generatedFor.add(processId);
    }
    for (const processId of generatedFor) this.deps.orgModel.recordCandidateGenerated(processId);
    this.persist(result.candidates);
    return { ...result, candidates: this.record.candidates };
  }

  bindSurface(candidateId: string, surfaceId: string, windowId: string | null, locationId?: string): void {
    const candidate = this.get(candidateId);
    if (!candidate?.surfaces.some((surface) => surface.id === surfaceId)) return;
    this.update(candidateId, (c) => {
      c.surfaces = c.surfaces.map((surface) => {
        if (surface.id !== surfaceId) return surface;
        const { boundWindowId: _w, boundLocationId: _l, boundAt: _t, ...unbound } = surface;
        if (!windowId) return unbound;
        return locationId
          ? { ...unbound, boundWindowId: windowId, boundLocationId: locationId, boundAt: this.deps.now() }
          : { ...unbound, boundWindowId: windowId, boundAt: this.deps.now() };
      });
      if (isOpenReadiness(c.readiness)) c.readiness = readinessForBindings(c.surfaces);
      return c;
    });
  }

  editGoalText(id: string, text: string): void {
    this.update(id, (c) => ({ ...c, goalText: text, userEdited: true }));
  }

  /** Only an open candidate can be dismissed: walked and promoted ones keep their record (the readiness table). */
  dismiss(id: string): void {
    const candidate = this.get(id);
    if (!candidate || !isOpenReadiness(candidate.readiness)) return;
    this.update(id, (c) => ({ ...c, readiness: "dismissed" }));
    if (candidate.sourceProcessId !== undefined)
      this.deps.orgModel.recordCandidateOutcome(candidate.sourceProcessId, "dismissed");
  }

  /** Brings a dismissed candidate back, by its bindings. */
  restore(id: string): void {
    if (this.get(id)?.readiness !== "dismissed") return;
    this.update(id, (c) => ({ ...c, readiness: readinessForBindings(c.surfaces) }));
  }

  remove(id: string): void {
    if (!this.get(id)) return;
    this.persist(this.record.candidates.filter((candidate) => candidate.id !== id));
  }

  markWalked(
    id: string,
    recordingId?: string,
    planId?: string,
    historyEntryId?: string,
    editedSteps: readonly number[] = [],
  ): void {
    const candidate = this.get(id);
    if (!candidate) return;
    const edits = [...editedSteps];
    this.update(id, (c) => {
      if (c.readiness !== "promoted") c.readiness = "walked";
      if (recordingId) c.recordingId = recordingId;
      if (planId) c.planId = planId;
      if (historyEntryId) c.historyEntryId = historyEntryId;
      c.walkedAt = this.deps.now();
      c.walkEdits = edits;
      return c;
    });
    const processId = candidate.sourceProcessId;
    if (processId === undefined) return;
    this.deps.orgModel.recordWalkthroughEdits(processId, edits);
    this.deps.orgModel.recordCandidateOutcome(processId, "accepted");
  }

  markPromoted(id: string, kind: PromotionKind, ids: { skillId?: string; scheduledJobId?: string } = {}): void {
    if (!this.get(id)) return;
    this.update(id, (c) => {
      c.readiness = "promoted";
      c.promotedAs = kind;
      c.promotedAt = this.deps.now();
      if (ids.skillId !== undefined) c.skillId = ids.skillId;
      if (ids.scheduledJobId !== undefined) c.scheduledJobId = ids.scheduledJobId;
      return c;
    });
    this.deps.orgModel.appendTimeline({
      type: "promote",
      subjectId: id,
      outcome: kind || "promoted",
      note: `candidate promoted as ${kind}`,
    });
  }

  /** The promotion gate under the settings' verification policy. */
  promotionGate(id: string, planValid: boolean): PromotionGate | null {
    const candidate = this.get(id);
    if (!candidate) return null;
    const requiredEvidenceRatio = requiredEvidenceRatioForPolicy(this.deps.verificationPolicy());
    return evaluatePromotionGate({ candidate, planValid, requiredEvidenceRatio });
  }

  /** Once, from start-up: a schedule made from a candidate's plan or history entry promotes it. */
  initPromotionWatch(schedules: ScheduleSource): void {
    if (this.stopWatch) return;
    this.stopWatch = schedules.subscribe((jobs) => this.promoteScheduled(jobs));
  }

  dispose(): void {
    this.stopWatch?.();
    this.stopWatch = null;
    this.writer.cancel();
  }

  async clear(): Promise<void> {
    this.writer.cancel();
    this.record = emptyStore(this.deps.now());
    this.unread = [];
    try {
      this.deps.storage()?.removeItem(CANDIDATES_KEY);
    } catch {
      // A refused storage holds nothing to remove.
    }
    this.notify();
    await this.writeStore();
  }

  /** Writes a pending store-file save at once. */
  async flushSave(): Promise<void> {
    this.writer.cancel();
    await this.writeStore();
  }

  exportJson(): string {
    return JSON.stringify(
      { schema: CANDIDATES_EXPORT_SCHEMA, exportedAt: this.deps.now(), candidates: this.record.candidates },
      null,
      2,
    );
  }

  importJson(text: string): ImportCandidatesResult {
    let parsed: unknown;
    try {
      parsed = JSON.parse(text);
    } catch (error) {
      return { ok: false, count: 0, error: errorText(error) };
    }
    const list = (parsed as { candidates?: unknown } | null)?.candidates;
    if (!Array.isArray(list)) return { ok: false, count: 0, error: "expected { candidates: [...] }" };
    const taken = acceptCandidates(list);
    const byId = new Map(taken.map((candidate) => [candidate.id, candidate]));
    const candidates = this.record.candidates.map((candidate) => byId.get(candidate.id) ?? candidate);
    const stored = new Set(this.record.candidates.map((candidate) => candidate.id));
    for (const candidate of byId.values()) if (!stored.has(candidate.id)) candidates.push(candidate);
    this.persist(candidates);
    return { ok: true, count: taken.length };
  }

  private promoteScheduled(jobs: readonly ScheduleLink[]): void {
    for (const candidate of this.record.candidates) {
      if (candidate.readiness === "promoted" || (!candidate.planId && !candidate.historyEntryId)) continue;
      const job = jobs.find(
        (j) =>
          (candidate.planId !== undefined && j.source_plan_id === candidate.planId) ||
          (candidate.historyEntryId !== undefined && j.source_history_id === candidate.historyEntryId),
      );
      if (job) this.markPromoted(candidate.id, "schedule", { scheduledJobId: job.schedule_id });
    }
  }

  private persist(candidates: MissionCandidate[]): void {
    this.record = { schemaVersion: 1, updatedAt: this.deps.now(), candidates: capCandidates(candidates) };
    try {
      this.deps.storage()?.setItem(CANDIDATES_KEY, JSON.stringify(this.stored()));
    } catch {
      // Full or refused storage: the record stays in memory.
    }
    this.writer.schedule();
    this.notify();
  }

  private notify(): void {
    this.listeners.notify(this.record.candidates);
  }

  private openStore(): Promise<StoreHandle | null> {
    this.store ??= this.deps.openStore().catch(() => {
      this.store = null;
      return null;
    });
    return this.store;
  }

  private readLocalCopy(): CandidateStore | null {
    try {
      const text = this.deps.storage()?.getItem(CANDIDATES_KEY);
      const copy = text ? acceptStore(JSON.parse(text)) : null;
      if (!copy) return null;
      copy.record.candidates = capCandidates(copy.record.candidates);
      this.unread = copy.unread;
      return copy.record;
    } catch {
      return null;
    }
  }

  private async readStoreCopy(): Promise<void> {
    try {
      const store = await this.openStore();
      const copy = store ? acceptStore(await store.get(CANDIDATES_KEY)) : null;
      if (!copy || copy.record.updatedAt <= this.record.updatedAt) return;
      copy.record.candidates = capCandidates(copy.record.candidates);
      this.record = copy.record;
      this.unread = copy.unread;
      this.notify();
    } catch {
      // An unreadable file leaves the local copy in charge.
    }
  }

  /** The record as it is stored: the entries that are no candidate back at their places, never copied. */
  private stored(record = this.record): StoredCandidates {
    return { ...record, candidates: withUnread(record.candidates, this.unread) };
  }

  private async writeStore(): Promise<void> {
    const copy = this.stored(structuredClone(this.record));
    try {
      const store = await this.openStore();
      if (store) {
        await store.set(CANDIDATES_KEY, copy);
        await store.save();
      }
    } catch {
      // The next change tries again.
    }
  }
}
