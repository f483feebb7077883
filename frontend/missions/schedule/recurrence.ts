// When a schedule fires next, always in local time: the rule's time of day on the days it allows,
// never before its start, never after its end, and a bounded look-ahead so an odd rule ends.

export type RecurrenceKind = "once" | "daily" | "weekly" | "monthly";

export interface ScheduleRecurrence {
  kind: RecurrenceKind;
  /** "HH:mm", 24-hour. */
  time_of_day: string;
  start_at: number;
  end_at?: number;
  days_of_week?: number[];
  day_of_month?: number;
  max_runs?: number;
}

export const RECURRENCE_KINDS: readonly RecurrenceKind[] = ["once", "daily", "weekly", "monthly"];
export const DAY_LOOK_AHEAD = 3700;
export const MONTH_LOOK_AHEAD = 240;
/** An occurrence counts only when it is more than this far after the moment asked about. */
const MIN_LEAD_MS = 1000;
/** Counted from now, an occurrence up to four seconds old still counts. */
const FROM_NOW_SLACK_MS = 5000;
export const TIME_OF_DAY_ERROR = "Time of day must use HH:mm, e.g. 09:30.";
const WEEKDAY_NAMES = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"] as const;

export function parseTimeOfDay(text: string): { hours: number; minutes: number } {
  const match = /^([01]\d|2[0-3]):([0-5]\d)$/.exec(text);
  if (!match) throw new Error(TIME_OF_DAY_ERROR);
  return { hours: Number(match[1]), minutes: Number(match[2]) };
}

/** The distinct whole weekdays 0–6 of the rule, in order. */
export function allowedWeekdays(days: readonly unknown[] | undefined): number[] {
  const valid = (days ?? []).filter(
    (d): d is number => Number.isInteger(d) && (d as number) >= 0 && (d as number) <= 6,
  );
  return [...new Set(valid)].sort((a, b) => a - b);
}

/** A monthly rule's day: its own, else the start's, floored and kept within 1–31. */
function monthlyDay(rule: ScheduleRecurrence): number {
  const day =
    typeof rule.day_of_month === "number" && Number.isFinite(rule.day_of_month)
      ? rule.day_of_month
      : new Date(rule.start_at).getDate();
  return Math.min(31, Math.max(1, Math.floor(day)));
}

/** The next occurrence strictly later than t + 1 s, or null when the rule has none. */
export function nextOccurrence(rule: ScheduleRecurrence, t: number): number | null {
  const { hours, minutes } = parseTimeOfDay(rule.time_of_day);
  const earliest = t + MIN_LEAD_MS;
  const endAt = typeof rule.end_at === "number" && Number.isFinite(rule.end_at) ? rule.end_at : null;
  // Candidates rise, so the first that counts is the answer and one past the end ends the rule.
  const consider = (candidate: number): number | null | undefined => {
    if (endAt !== null && candidate > endAt) return null;
    if (candidate > earliest && candidate >= rule.start_at) return candidate;
    return undefined;
  };
  const from = new Date(Math.max(earliest, rule.start_at));
  const at = (year: number, month: number, day: number) => new Date(year, month, day, hours, minutes, 0, 0).getTime();

  if (rule.kind === "once") {
    const start = new Date(rule.start_at);
    return consider(at(start.getFullYear(), start.getMonth(), start.getDate())) ?? null;
  }
  if (rule.kind === "daily" || rule.kind === "weekly") {
    const allowed = rule.kind === "weekly" ? new Set(allowedWeekdays(rule.days_of_week)) : null;
    if (allowed && allowed.size === 0) return null;
    for (let i = 0; i <= DAY_LOOK_AHEAD; i += 1) {
      const day = new Date(from.getFullYear(), from.getMonth(), from.getDate() + i);
      if (allowed && !allowed.has(day.getDay())) continue;
      const found = consider(at(day.getFullYear(), day.getMonth(), day.getDate()));
      if (found !== undefined) return found;
    }
    return null;
  }
  if (rule.kind === "monthly") {
    const wanted = monthlyDay(rule);
    for (let i = 0; i <= MONTH_LOOK_AHEAD; i += 1) {
      const year = from.getFullYear();
      const month = from.getMonth() + i;
      const length = new Date(year, month + 1, 0).getDate();
      const found = consider(at(year, month, Math.min(wanted, length)));
      if (found !== undefined) return found;
    }
    return null;
  }
  return null;
}

/** The next occurrence counted from now: one up to four seconds old still counts. */
export function nextOccurrenceFromNow(rule: ScheduleRecurrence, now: number): number | null {
  return nextOccurrence(rule, now - FROM_NOW_SLACK_MS);
}

export function recurrenceSummary(rule: ScheduleRecurrence): string {
  switch (rule.kind) {
    case "once":
      return `Once at ${localDateTime(nextOccurrence(rule, 0) ?? rule.start_at)}`;
    case "daily":
      return `Daily at ${rule.time_of_day}`;
    case "weekly": {
      const days = allowedWeekdays(rule.days_of_week).map((d) => WEEKDAY_NAMES[d]);
      return `Weekly ${days.length ? days.join(", ") : "(no days)"} at ${rule.time_of_day}`;
    }
    case "monthly": {
      return `Monthly on day ${monthlyDay(rule)} at ${rule.time_of_day}`;
    }
  }
}

export function localDateTime(ms: number): string {
  return new Date(ms).toLocaleString();
}
