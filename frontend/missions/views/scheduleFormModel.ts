// The schedule form as plain data: its defaults for a new schedule, the form of an existing one,
// the checks before saving (in the order the user meets them) and the scheduler's input it makes.
// Dates and times are local; an end date means the end of that day, 23:59.

import type { RecurrenceKind, ScheduleRecurrence } from "../schedule/recurrence";
import type { ScheduleEdit, ScheduleInput } from "../schedule/scheduleCreation";
import { readStoredManifest } from "../readiness/readinessManifest";
import type { WindowReadinessManifest } from "../readiness/readinessTypes";
import type { ScheduledMissionJob } from "../schedule/scheduleJob";
import type { ScheduleHistoryEntry } from "../schedule/scheduleRuntime";
import type { ScheduleWatch, WatchActionKind, WatchMode } from "../watches/watchTypes";
import type { VerificationPolicy } from "../../settings/settingsRecord";
import { shorten } from "./panelText";

export const FORM_NAME_MAX = 54;
export const START_LEAD_MS = 5 * 60_000;
export const END_OF_DAY = "23:59";
export const AUTO_PAUSE_MAX = 20;

export const VALIDATION = {
  name: "Name is required.",
  time: "Use HH:mm for time.",
  weekly: "Pick at least one weekly day.",
  monthly: "Monthly day must be 1-31.",
  end: "End date must be after the start date.",
  maxRuns: "Max runs must be positive.",
} as const;

export type MissedRunChoice = "run_asap" | "skip_to_next";
export type WatchActionChoice = "" | WatchActionKind;

export interface ScheduleFormState {
  name: string;
  kind: RecurrenceKind;
  time: string;
  /** "YYYY-MM-DD": the run date of a one-off schedule, else the start date. */
  startDate: string;
  endDate: string;
  daysOfWeek: number[];
  dayOfMonth: string;
  maxRuns: string;
  policy: "" | VerificationPolicy;
  enabled: boolean;
  autoStart: boolean;
  skipIfBusy: boolean;
  missedRun: MissedRunChoice;
  watchKey: string;
  watchMode: WatchMode;
  watchExpected: string;
  watchActionKind: WatchActionChoice;
  watchActionRef: string;
  watchActionLabel: string;
  autoPause: string;
  recompile: boolean;
  manifest: WindowReadinessManifest | null;
}

const CADENCES: ReadonlySet<string> = new Set(["daily", "weekly", "monthly"]);
export const CONTAINS_MODES: ReadonlySet<string> = new Set(["contains", "not_contains"]);
const TIME = /^([01]\d|2[0-3]):([0-5]\d)$/;
const DATE = /^(\d{4})-(\d{2})-(\d{2})$/;

const pad = (n: number) => String(n).padStart(2, "0");
export const localDateText = (ms: number) => {
  const d = new Date(ms);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
};
export const localTimeText = (ms: number) => {
  const d = new Date(ms);
  return `${pad(d.getHours())}:${pad(d.getMinutes())}`;
};

/** The local moment of a date and an HH:mm time; null when either does not read. */
export function localMoment(date: string, time: string): number | null {
  const day = DATE.exec(date);
  const clock = TIME.exec(time);
  if (!day || !clock) return null;
  const at = new Date(Number(day[1]), Number(day[2]) - 1, Number(day[3]), Number(clock[1]), Number(clock[2]), 0, 0);
  return Number.isNaN(at.getTime()) ? null : at.getTime();
}

/** Whether the plan came from a macro recording (then it may be recompiled before each run). */
export function isRecordingPlan(entry: Pick<ScheduleHistoryEntry, "plan">): boolean {
  return typeof entry.plan.metadata?.sourceRecordingId === "string";
}

export function newScheduleForm(entry: ScheduleHistoryEntry, now: number): ScheduleFormState {
  const start = Math.floor((now + START_LEAD_MS) / 60_000) * 60_000;
  const cadence = entry.plan.metadata?.suggestedCadence;
  const startDay = new Date(start);
  return {
    name: shorten(entry.goal.trim(), FORM_NAME_MAX),
    kind: typeof cadence === "string" && CADENCES.has(cadence) ? (cadence as RecurrenceKind) : "once",
    time: localTimeText(start),
    startDate: localDateText(start),
    endDate: "",
    daysOfWeek: [startDay.getDay()],
    dayOfMonth: String(startDay.getDate()),
    maxRuns: "",
    policy: "",
    enabled: true,
    autoStart: true,
    skipIfBusy: true,
    missedRun: "run_asap",
    watchKey: "",
    watchMode: "any_change",
    watchExpected: "",
    watchActionKind: "",
    watchActionRef: "",
    watchActionLabel: "",
    autoPause: "",
    recompile: false,
    manifest: null,
  };
}

export function scheduleFormOf(job: ScheduledMissionJob): ScheduleFormState {
  const rule = job.recurrence;
  const start = new Date(rule.start_at);
  const action = job.watch?.action;
  return {
    name: job.name,
    kind: rule.kind,
    time: rule.time_of_day,
    startDate: localDateText(rule.start_at),
    endDate: typeof rule.end_at === "number" ? localDateText(rule.end_at) : "",
    daysOfWeek: rule.days_of_week?.length ? [...rule.days_of_week] : [start.getDay()],
    dayOfMonth: String(rule.day_of_month ?? start.getDate()),
    maxRuns: rule.max_runs === undefined ? "" : String(rule.max_runs),
    policy: job.verification_policy ?? "",
    enabled: job.enabled,
    autoStart: job.execution_options.auto_start,
    skipIfBusy: job.skip_if_busy,
    missedRun: job.missed_run_policy === "skip_to_next" ? "skip_to_next" : "run_asap",
    watchKey: job.watch?.storageKey ?? "",
    watchMode: (job.watch?.mode as WatchMode | undefined) ?? "any_change",
    watchExpected: job.watch?.expected ?? "",
    watchActionKind: (action?.kind as WatchActionKind | undefined) ?? "",
    watchActionRef: action?.refId ?? "",
    watchActionLabel: action?.label ?? "",
    autoPause: job.auto_pause_after_failures === undefined ? "" : String(job.auto_pause_after_failures),
    recompile: job.execution_options.recompile_before_run === true,
    manifest: readStoredManifest(job.snapshot_payload.window_readiness_manifest),
  };
}

const isWholeNumber = (text: string) => /^\s*-?\d+\s*$/.test(text);

/** The first problem of the form, in the order the form shows its fields; null when it can be saved. */
export function validateScheduleForm(form: ScheduleFormState): string | null {
  if (!form.name.trim()) return VALIDATION.name;
  if (!TIME.test(form.time)) return VALIDATION.time;
  if (form.kind === "weekly" && form.daysOfWeek.length === 0) return VALIDATION.weekly;
  if (form.kind === "monthly") {
    const day = Number(form.dayOfMonth);
    if (!isWholeNumber(form.dayOfMonth) || day < 1 || day > 31) return VALIDATION.monthly;
  }
  if (form.kind !== "once" && form.endDate) {
    const start = localMoment(form.startDate, form.time);
    const end = localMoment(form.endDate, END_OF_DAY);
    if (start === null || end === null || end <= start) return VALIDATION.end;
  }
  if (form.maxRuns.trim() && (!isWholeNumber(form.maxRuns) || Number(form.maxRuns) < 1)) return VALIDATION.maxRuns;
  return null;
}

function recurrenceOf(form: ScheduleFormState, now: number): ScheduleRecurrence {
  const rule: ScheduleRecurrence = {
    kind: form.kind,
    time_of_day: form.time,
    start_at: localMoment(form.startDate, form.time) ?? now,
  };
  if (form.kind !== "once" && form.endDate) {
    const end = localMoment(form.endDate, END_OF_DAY);
    if (end !== null) rule.end_at = end;
  }
  if (form.kind === "weekly") rule.days_of_week = [...form.daysOfWeek].sort((a, b) => a - b);
  if (form.kind === "monthly") rule.day_of_month = Number(form.dayOfMonth);
  if (form.maxRuns.trim()) rule.max_runs = Number(form.maxRuns);
  return rule;
}

function watchOf(form: ScheduleFormState): ScheduleWatch | undefined {
  const storageKey = form.watchKey.trim();
  if (!storageKey) return undefined;
  const watch: ScheduleWatch = { storageKey, mode: form.watchMode };
  if (CONTAINS_MODES.has(form.watchMode)) watch.expected = form.watchExpected;
  if (form.watchActionKind && form.watchActionRef)
    watch.action = { kind: form.watchActionKind, refId: form.watchActionRef, label: form.watchActionLabel };
  return watch;
}

function autoPauseOf(form: ScheduleFormState): number | undefined {
  const n = Number(form.autoPause);
  return form.autoPause.trim() && Number.isInteger(n) && n >= 1 && n <= AUTO_PAUSE_MAX ? n : undefined;
}

/** What a new schedule is created with. */
export function scheduleInputOf(form: ScheduleFormState, now: number, fromRecording: boolean): ScheduleInput {
  const input: ScheduleInput = {
    name: form.name.trim(),
    enabled: form.enabled,
    recurrence: recurrenceOf(form, now),
    execution_options: {
      auto_start: form.autoStart,
      ...(fromRecording ? { recompile_before_run: form.recompile } : {}),
    },
    skip_if_busy: form.skipIfBusy,
  };
  if (form.manifest) input.window_readiness_manifest = form.manifest;
  if (form.policy) input.verification_policy = form.policy;
  if (form.missedRun === "skip_to_next") input.missed_run_policy = "skip_to_next";
  const watch = watchOf(form);
  if (watch) input.watch = watch;
  const pause = autoPauseOf(form);
  if (pause) input.auto_pause_after_failures = pause;
  return input;
}

/** What an edit writes: every field of the form, so a cleared one is cleared on the schedule. */
export function scheduleEditOf(form: ScheduleFormState, now: number, fromRecording: boolean): ScheduleEdit {
  const input = scheduleInputOf(form, now, fromRecording);
  const edit: ScheduleEdit = {
    name: input.name,
    enabled: input.enabled,
    recurrence: input.recurrence,
    execution_options: input.execution_options,
    skip_if_busy: input.skip_if_busy,
    verification_policy: input.verification_policy,
    missed_run_policy: input.missed_run_policy,
    // A watch without a storage key clears the schedule's watch and its stored state.
    watch: input.watch ?? { storageKey: "", mode: "any_change" },
    auto_pause_after_failures: input.auto_pause_after_failures,
  };
  if (input.window_readiness_manifest) edit.window_readiness_manifest = input.window_readiness_manifest;
  return edit;
}
