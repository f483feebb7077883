// What the candidate card does: compile the goal into a plan kept in the mission history, edit
// that plan, rehearse the walked macro, and promote the candidate into a skill, a schedule or the
// queue. Each card's last status line is kept here while the panel is open.

import { errorText } from "../../common/errorText";
import { ListenerSet } from "../../common/listenerSet";
import type { DryRunReport } from "../../macros/macroDryRun";
import type { MacroRecording } from "../../macros/macroRecording";
import type { CardSession, SkillCard, StepVerdictName } from "../../missions/live/skillCardService";
import type { Skill } from "../../missions/skills/skillTypes";
import type { MultiWindowMissionPlan } from "../../plan/planTypes";
import type { MissionCandidate, PromotionKind } from "../candidates/candidateTypes";
import { applySurfaceBindings } from "../candidates/surfaceBinding";
import type { OrgTimelineEvent } from "../orgModel/orgModelTypes";
import { mayUseModelFor } from "../walkthrough/localOnlyEvidence";
import type { WalkPrivacy } from "../walkthrough/walkthroughPorts";
import type { CompileOptions, CompileProgressEvent } from "../../missions/views/define/missionViewServices";
import { ACTION_TEXT, dryRunNotice, dryRunPassed, planCounts } from "./candidateActionTexts";

interface HistoryEntryRef {
  id: string;
  plan: MultiWindowMissionPlan;
}

/** The app's services the actions borrow; the composition hands in the real ones. */
export interface CandidateActionPorts {
  compiler: {
    compile(
      goal: string,
      progress: (event: CompileProgressEvent) => void,
      options?: CompileOptions,
    ): Promise<MultiWindowMissionPlan>;
  };
  history: {
    recordPlan(plan: MultiWindowMissionPlan): HistoryEntryRef;
    replacePlan(planId: string, plan: MultiWindowMissionPlan): HistoryEntryRef;
    getById(id: string): HistoryEntryRef | undefined;
  };
  queue: { enqueuePlan(plan: MultiWindowMissionPlan, label?: string): unknown };
  recordings: { get(recordingId: string): MacroRecording | undefined };
  dryRun(recording: MacroRecording): Promise<DryRunReport>;
  skillCards: {
    draftSkillCard(session: CardSession, recording: MacroRecording): Promise<SkillCard>;
    createDraftSkill(
      card: SkillCard,
      recording: MacroRecording,
      session: CardSession,
      chosenIds: readonly string[],
      verdicts: Readonly<Record<number, StepVerdictName>>,
    ): Promise<Skill>;
  };
  /** The Live Mode session that was finalized into this recording, when Live Mode still holds it. */
  liveSessionFor(recordingId: string): CardSession | null;
  privacy: Omit<WalkPrivacy, "confirm">;
  timeline: { appendTimeline(event: Omit<OrgTimelineEvent, "ts">): void };
  now: () => number;
}

/** The candidate service as the actions write to it. */
export interface ActionCandidates {
  get(id: string): MissionCandidate | undefined;
  update(id: string, change: (candidate: MissionCandidate) => MissionCandidate): void;
  markPromoted(id: string, kind: PromotionKind, ids?: { skillId?: string; scheduledJobId?: string }): void;
}

/** What the panel and the frame give the actions. */
export interface ActionSurroundings {
  candidates: ActionCandidates;
  notify(text: string): void;
  /** Asks the user a yes-or-no question; true to go on. */
  ask(question: string): Promise<boolean>;
  openInDefine?(historyEntryId: string): void;
  runPlan?(historyEntryId: string): void;
  schedule?(historyEntryId: string): void;
  /** Shows the Skills view, saying why when a reason is given. */
  openSkills?(reason?: string): void;
}

/** The compiled plan as Tailor keeps it: bound to the candidate's windows and marked as its own. */
export function candidatePlan(plan: MultiWindowMissionPlan, candidate: MissionCandidate): MultiWindowMissionPlan {
  const bound = applySurfaceBindings(plan, candidate.surfaces);
  bound.metadata = {
    ...bound.metadata,
    tailorCandidateId: candidate.id,
    ...(candidate.suggestedCadence !== undefined && { suggestedCadence: candidate.suggestedCadence }),
    source: "tailor",
  };
  return bound;
}

/** A session that stands in when Live Mode no longer holds the walk: the goal as the one command. */
export function stoppedSessionFor(candidate: MissionCandidate, now: number): CardSession {
  return {
    id: `live_tailor_${candidate.id}_${now}`,
    startedAt: now,
    messages: [{ role: "user", content: candidate.goalText }],
  };
}

/** A card's last status line and the plan it spoke of (none before a first compile). */
export interface CardStatus {
  text: string;
  planId?: string;
}

/** Each card's last status line and the cards whose action is under way; replaced on every change. */
export interface CardActivity {
  status: Readonly<Record<string, CardStatus>>;
  busy: ReadonlySet<string>;
}

export class CandidateActions {
  private activity: CardActivity = { status: {}, busy: new Set() };
  private readonly listeners = new ListenerSet();

  constructor(
    private readonly ports: CandidateActionPorts,
    private readonly around: ActionSurroundings,
  ) {}

  subscribe = (listener: () => void): (() => void) => this.listeners.subscribe(listener);
  getSnapshot = (): CardActivity => this.activity;

  /** The card's status line while it still speaks of the plan the card holds (a walk or an edit replaces it). */
  statusOf(candidate: MissionCandidate): string | undefined {
    const line = this.activity.status[candidate.id];
    return line && line.planId === candidate.planId ? line.text : undefined;
  }

  /** The candidate's compiled plan as the history holds it now. */
  planOf(candidate: MissionCandidate): MultiWindowMissionPlan | undefined {
    return candidate.historyEntryId ? this.ports.history.getById(candidate.historyEntryId)?.plan : undefined;
  }

  async compile(candidateId: string): Promise<void> {
    const candidate = this.around.candidates.get(candidateId);
    if (!candidate || this.activity.busy.has(candidateId)) return;
    this.setBusy(candidateId, true);
    try {
      if (!(await this.mayCompile(candidate))) return;
      this.setStatus(candidateId, ACTION_TEXT.compiling);
      const compiled = await this.ports.compiler.compile(candidate.goalText, () => undefined, {
        executionTarget: { kind: "host" },
        tailorSourced: true,
      });
      const plan = candidatePlan(compiled, candidate);
      const entry = this.ports.history.recordPlan(plan);
      this.around.candidates.update(candidateId, (c) => ({ ...c, planId: plan.id, historyEntryId: entry.id }));
      const { phases, steps } = planCounts(plan);
      this.timeline(candidateId, "compiled", `${phases} phase(s), ${steps} step(s)`);
      this.setStatus(candidateId, ACTION_TEXT.compiled(phases, steps));
    } catch (error) {
      this.setStatus(candidateId, ACTION_TEXT.compileFailed(errorText(error)));
    } finally {
      this.setBusy(candidateId, false);
    }
  }

  /** An edit of the compiled plan replaces it in the history and marks the candidate edited. */
  editPlan(candidateId: string, plan: MultiWindowMissionPlan): void {
    const candidate = this.around.candidates.get(candidateId);
    if (!candidate?.planId) return;
    const entry = this.ports.history.replacePlan(candidate.planId, plan);
    this.around.candidates.update(candidateId, (c) => ({
      ...c,
      planId: entry.plan.id,
      historyEntryId: entry.id,
      userEdited: true,
    }));
    this.timeline(candidateId, "edited", "compiled plan edited");
  }

  async dryRun(candidateId: string): Promise<void> {
    const candidate = this.around.candidates.get(candidateId);
    if (!candidate || this.activity.busy.has(candidateId)) return;
    const recording = candidate.recordingId ? this.ports.recordings.get(candidate.recordingId) : undefined;
    if (!recording) return this.around.notify(ACTION_TEXT.recordingGone);
    this.setBusy(candidateId, true);
    try {
      const report = await this.ports.dryRun(recording);
      if (dryRunPassed(report)) {
        const at = this.ports.now();
        this.around.candidates.update(candidateId, (c) => ({ ...c, dryRunPassedAt: at }));
      }
      this.around.notify(dryRunNotice(report));
    } catch (error) {
      this.around.notify(errorText(error));
    } finally {
      this.setBusy(candidateId, false);
    }
  }

  openInDefine(candidateId: string): void {
    const entryId = this.compiledEntry(candidateId);
    if (entryId) this.around.openInDefine?.(entryId);
  }

  runNow(candidateId: string): void {
    const entryId = this.compiledEntry(candidateId);
    if (entryId) this.around.runPlan?.(entryId);
  }

  /** The frame's scheduler opens its form for the plan; the schedule it makes promotes the candidate. */
  schedule(candidateId: string): void {
    const entryId = this.compiledEntry(candidateId);
    if (entryId) this.around.schedule?.(entryId);
  }

  queue(candidateId: string): void {
    const candidate = this.around.candidates.get(candidateId);
    const entryId = this.compiledEntry(candidateId);
    const plan = entryId ? this.ports.history.getById(entryId)?.plan : undefined;
    if (!candidate || !plan) return;
    this.ports.queue.enqueuePlan(plan, candidate.title);
    this.around.candidates.markPromoted(candidateId, "queue");
    this.around.notify(ACTION_TEXT.queued);
  }

  async saveAsSkill(candidateId: string): Promise<void> {
    const candidate = this.around.candidates.get(candidateId);
    if (!candidate || this.activity.busy.has(candidateId)) return;
    const recording = candidate.recordingId ? this.ports.recordings.get(candidate.recordingId) : undefined;
    if (!recording) return this.around.openSkills?.(ACTION_TEXT.noRecordingForSkill);
    this.setBusy(candidateId, true);
    this.setStatus(candidateId, ACTION_TEXT.drafting);
    try {
      const session =
        this.ports.liveSessionFor(recording.recordingId) ?? stoppedSessionFor(candidate, this.ports.now());
      const card = await this.ports.skillCards.draftSkillCard(session, recording);
      const chosen = card.candidateParameters.map((parameter) => parameter.id);
      const skill = await this.ports.skillCards.createDraftSkill(card, recording, session, chosen, {});
      // A promoted card leaves the active view, so the note also goes to the panel's notice.
      this.setStatus(candidateId, ACTION_TEXT.skillSaved(skill.name));
      this.around.notify(ACTION_TEXT.skillSaved(skill.name));
      this.around.candidates.markPromoted(candidateId, "skill", { skillId: skill.id });
    } catch (error) {
      this.setStatus(candidateId, ACTION_TEXT.skillFailed(errorText(error)));
    } finally {
      this.setBusy(candidateId, false);
    }
  }

  /** Asks about local-only evidence first; a refusal (cloud models off) becomes the card's status line. */
  private async mayCompile(candidate: MissionCandidate): Promise<boolean> {
    const privacy = { ...this.ports.privacy, confirm: this.around.ask };
    try {
      return await mayUseModelFor(candidate, privacy, ACTION_TEXT.compileQuestion);
    } catch (error) {
      this.setStatus(candidate.id, errorText(error));
      return false;
    }
  }

  /** The history entry of the candidate's compiled plan; says "compile first" when there is none. */
  private compiledEntry(candidateId: string): string | undefined {
    const candidate = this.around.candidates.get(candidateId);
    const entryId = candidate?.planId ? candidate.historyEntryId : undefined;
    if (!entryId || !this.ports.history.getById(entryId)) {
      this.around.notify(ACTION_TEXT.compileFirst);
      return undefined;
    }
    return entryId;
  }

  private timeline(candidateId: string, outcome: "compiled" | "edited", note: string): void {
    this.ports.timeline.appendTimeline({ type: "generate", subjectId: candidateId, outcome, note });
  }

  private setStatus(candidateId: string, text: string): void {
    const line: CardStatus = { text, planId: this.around.candidates.get(candidateId)?.planId };
    this.activity = { ...this.activity, status: { ...this.activity.status, [candidateId]: line } };
    this.listeners.notify();
  }

  private setBusy(candidateId: string, on: boolean): void {
    const busy = new Set(this.activity.busy);
    if (on) busy.add(candidateId);
    else busy.delete(candidateId);
    this.activity = { ...this.activity, busy };
    this.listeners.notify();
  }
}
