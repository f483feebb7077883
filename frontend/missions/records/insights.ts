// The Insights dashboard's figures: one snapshot computed from the services that own the data,
// plus the small formatting rules its tabs share.

import { localDayKey } from "../../common/localDay";
import { type MacroHealth, macroHealth } from "../../macros/macroQuality";
import type { MacroRecording } from "../../macros/macroRecording";
import type { VerdictLogEntry } from "../../plan/verdicts";
import type { UsageSummary } from "../../models/llmUsage";
import type { ScheduledMissionJob } from "../schedule/scheduleJob";
import type { SkillStats } from "../skills/skillTypes";
import type { JournalEntry } from "./journalFold";
import { latestVerdicts } from "./latestVerdicts";

const LIST_LIMIT = 8;
const DAYS_SHOWN = 14;

export interface InsightsSkill {
  id: string;
  name: string;
  plan?: { id?: string };
  stats: SkillStats;
}

export interface InsightsSnapshot {
  generatedAt: number;
  verdictTotals: { verdicts: number; pass: number; fail: number; inconclusive: number; skipped: number; runs: number };
  passRateByDay: {
    date: string;
    verdicts: number;
    pass: number;
    fail: number;
    inconclusive: number;
    passRate: number | null;
  }[];
  flakySteps: {
    planOrSkillId: string;
    stepId: string;
    runs: number;
    pass: number;
    fail: number;
    flipRate: number;
    lastOutcome: string;
    lastTs: number;
  }[];
  topFailingSteps: { planOrSkillId: string; stepId: string; fails: number; lastTs: number }[];
  /** Fail verdicts whose next counted outcome on the same step is a pass. */
  likelyFalsePositives: number;
  skills: {
    id: string;
    name: string;
    runs: number;
    verifiedRuns: number;
    repairs: number;
    der: number | null;
    costPerVerifiedSuccess: number | null;
  }[];
  macroHealth: Record<MacroHealth, number>;
  schedules: {
    scheduleId: string;
    name: string;
    enabled: boolean;
    runCount: number;
    lastStatus: string;
    nextRunAt: number;
  }[];
  runsJournaled: number;
  journaledFailures: number;
  journaledRepairs: number;
  usage: UsageSummary;
}

export interface InsightsSources {
  verdicts: readonly VerdictLogEntry[];
  skills: readonly InsightsSkill[];
  recordings: readonly MacroRecording[];
  schedules: readonly ScheduledMissionJob[];
  journal: readonly JournalEntry[];
  usage: UsageSummary;
}

type Counted = "pass" | "fail";
const isCounted = (outcome: string): outcome is Counted => outcome === "pass" || outcome === "fail";

function stepGroups(verdicts: readonly VerdictLogEntry[]) {
  const groups = new Map<string, VerdictLogEntry[]>();
  for (const entry of verdicts) {
    const key = JSON.stringify([entry.planOrSkillId, entry.stepId]);
    const group = groups.get(key);
    if (group) group.push(entry);
    else groups.set(key, [entry]);
  }
  // Stable: equal times keep the order they were logged in.
  for (const group of groups.values()) group.sort((a, b) => a.ts - b.ts);
  return [...groups.values()];
}

/** Fail verdicts whose next counted outcome on the same step is a pass, over every attempt logged. */
function likelyFalsePositives(verdicts: readonly VerdictLogEntry[]): number {
  let count = 0;
  for (const group of stepGroups(verdicts)) {
    const counted = group.map((entry) => entry.outcome).filter(isCounted);
    for (let i = 1; i < counted.length; i++) if (counted[i - 1] === "fail" && counted[i] === "pass") count += 1;
  }
  return count;
}

/** Flaky and failing steps, a step of each run counted by its last attempt. */
function stepFigures(verdicts: readonly VerdictLogEntry[]) {
  const flaky: InsightsSnapshot["flakySteps"] = [];
  const failing: InsightsSnapshot["topFailingSteps"] = [];
  for (const group of stepGroups(latestVerdicts(verdicts))) {
    const { planOrSkillId, stepId } = group[0];
    const last = group[group.length - 1];
    const counted = group.map((entry) => entry.outcome).filter(isCounted);
    const pass = counted.filter((outcome) => outcome === "pass").length;
    const fail = counted.length - pass;
    let flips = 0;
    for (let i = 1; i < counted.length; i++) if (counted[i] !== counted[i - 1]) flips += 1;
    if (fail > 0) failing.push({ planOrSkillId, stepId, fails: fail, lastTs: last.ts });
    if (counted.length >= 2 && pass > 0 && fail > 0)
      flaky.push({
        planOrSkillId,
        stepId,
        runs: counted.length,
        pass,
        fail,
        flipRate: flips / (counted.length - 1),
        lastOutcome: last.outcome,
        lastTs: last.ts,
      });
  }
  flaky.sort((a, b) => b.flipRate - a.flipRate || b.runs - a.runs);
  failing.sort((a, b) => b.fails - a.fails || b.lastTs - a.lastTs);
  return { flaky: flaky.slice(0, LIST_LIMIT), failing: failing.slice(0, LIST_LIMIT) };
}

function passRateByDay(verdicts: readonly VerdictLogEntry[]): InsightsSnapshot["passRateByDay"] {
  const days = new Map<string, InsightsSnapshot["passRateByDay"][number]>();
  for (const entry of verdicts) {
    const date = localDayKey(entry.ts);
    const day = days.get(date) ?? { date, verdicts: 0, pass: 0, fail: 0, inconclusive: 0, passRate: null };
    day.verdicts += 1;
    if (entry.outcome === "pass" || entry.outcome === "fail" || entry.outcome === "inconclusive")
      day[entry.outcome] += 1;
    days.set(date, day);
  }
  return [...days.values()]
    .sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0))
    .slice(-DAYS_SHOWN)
    .map((day) => ({ ...day, passRate: day.pass + day.fail > 0 ? day.pass / (day.pass + day.fail) : null }));
}

export function buildInsightsSnapshot(sources: InsightsSources, now: number = Date.now()): InsightsSnapshot {
  const { verdicts } = sources;
  const totals = { verdicts: verdicts.length, pass: 0, fail: 0, inconclusive: 0, skipped: 0, runs: 0 };
  for (const entry of verdicts) {
    if (entry.outcome === "pass" || entry.outcome === "fail" || entry.outcome === "inconclusive")
      totals[entry.outcome] += 1;
    else totals.skipped += 1;
  }
  totals.runs = new Set(verdicts.map((entry) => entry.runId)).size;
  const steps = stepFigures(verdicts);
  const health: Record<MacroHealth, number> = { healthy: 0, drifting: 0, broken: 0, unknown: 0 };
  for (const recording of sources.recordings) health[macroHealth(recording)] += 1;
  return {
    generatedAt: now,
    verdictTotals: totals,
    passRateByDay: passRateByDay(verdicts),
    flakySteps: steps.flaky,
    topFailingSteps: steps.failing,
    likelyFalsePositives: likelyFalsePositives(verdicts),
    skills: sources.skills
      .map(({ id, name, stats }) => ({
        id,
        name,
        runs: stats.runs,
        verifiedRuns: stats.verifiedRuns,
        repairs: stats.repairs,
        der: stats.totalSteps > 0 ? stats.deterministicSteps / stats.totalSteps : null,
        costPerVerifiedSuccess: stats.verifiedRuns > 0 ? stats.llmTokens / stats.verifiedRuns : null,
      }))
      .sort((a, b) => b.runs - a.runs),
    macroHealth: health,
    schedules: sources.schedules.map((job) => ({
      scheduleId: job.schedule_id,
      name: job.name,
      enabled: job.enabled,
      runCount: job.run_count,
      lastStatus: job.last_status,
      nextRunAt: job.next_run_at,
    })),
    runsJournaled: sources.journal.length,
    journaledFailures: sources.journal.filter((entry) => entry.outcome === "failed").length,
    journaledRepairs: sources.journal.reduce((sum, entry) => sum + (entry.repairedSteps || 0), 0),
    usage: sources.usage,
  };
}

export type RunSubject = { kind: "skill" | "schedule" | "macro" | "history" | "unknown"; id: string; label: string };

export interface SubjectLists {
  skills: readonly { id: string; name: string; plan?: { id?: string } }[];
  recordings: readonly { recordingId: string; displayName: string }[];
  history: readonly { id: string; goal: string; plan: { id: string; metadata?: Record<string, unknown> } }[];
  schedules: readonly { schedule_id: string; name: string }[];
}

const SCHEDULED_PREFIX = "scheduled_";

/** What a verdict's plan-or-skill id stands for, first hit winning. */
export function resolveRunSubject(id: string, lists: SubjectLists): RunSubject {
  const skill = lists.skills.find((entry) => entry.id === id || entry.plan?.id === id);
  if (skill) return { kind: "skill", id: skill.id, label: skill.name };
  if (id.startsWith(SCHEDULED_PREFIX)) {
    // "scheduled_{schedule id}_{number}": the schedule id may hold '_' itself.
    const rest = id.slice(SCHEDULED_PREFIX.length);
    const cut = rest.lastIndexOf("_");
    const scheduleId = cut > 0 ? rest.slice(0, cut) : "";
    const schedule = lists.schedules.find((entry) => entry.schedule_id === scheduleId);
    if (schedule && /^\d+$/.test(rest.slice(cut + 1)))
      return { kind: "schedule", id: schedule.schedule_id, label: schedule.name };
  }
  const entry = lists.history.find((item) => item.plan.id === id || item.id === id);
  if (entry) {
    const source = entry.plan.metadata?.sourceRecordingId;
    const recording = typeof source === "string" && lists.recordings.find((r) => r.recordingId === source);
    if (recording) return { kind: "macro", id: recording.recordingId, label: recording.displayName };
    return { kind: "history", id: entry.id, label: entry.goal };
  }
  const recording = lists.recordings.find((r) => r.recordingId === id);
  if (recording) return { kind: "macro", id: recording.recordingId, label: recording.displayName };
  return { kind: "unknown", id, label: id };
}

/** "{n}s ago", "{n}m ago", "{n}h ago" or "{n}d ago", rounded. */
export function insightsAge(ts: number, now: number): string {
  const seconds = Math.max(0, Math.round((now - ts) / 1000));
  if (seconds < 60) return `${seconds}s ago`;
  const minutes = Math.round(seconds / 60);
  if (minutes < 60) return `${minutes}m ago`;
  const hours = Math.round(minutes / 60);
  if (hours < 24) return `${hours}h ago`;
  return `${Math.round(hours / 24)}d ago`;
}

/** "{n} chars", "{n}k chars" or "{n}M chars" with one decimal. */
export function characterSize(chars: number): string {
  if (chars < 1000) return `${chars} chars`;
  if (chars < 1_000_000) return `${(chars / 1000).toFixed(1)}k chars`;
  return `${(chars / 1_000_000).toFixed(1)}M chars`;
}

/** A routine's daily time as "HH:mm": one-digit hours padded; anything else is "09:00". */
export function routineTime(text: string): string {
  const match = /^(\d{1,2}):(\d{2})$/.exec(text.trim());
  if (!match || Number(match[1]) > 23 || Number(match[2]) > 59) return "09:00";
  return `${match[1].padStart(2, "0")}:${match[2]}`;
}
