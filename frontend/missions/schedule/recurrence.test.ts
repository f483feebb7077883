import { describe, expect, it } from "vitest";
import {
  TIME_OF_DAY_ERROR,
  nextOccurrence,
  nextOccurrenceFromNow,
  recurrenceSummary,
  type ScheduleRecurrence,
} from "./recurrence";

// Every expectation is built with local constructors, so the table holds in any zone.
const at = (y: number, m: number, d: number, h = 0, min = 0) => new Date(y, m - 1, d, h, min).getTime();
const rule = (r: Partial<ScheduleRecurrence>): ScheduleRecurrence => ({
  kind: "daily",
  time_of_day: "09:30",
  start_at: at(2026, 1, 1),
  ...r,
});

describe("the next occurrence of a rule", () => {
  it.each<[string, ScheduleRecurrence, number, number | null]>([
    [
      "once, later that day",
      rule({ kind: "once", start_at: at(2026, 3, 10, 8) }),
      at(2026, 3, 1),
      at(2026, 3, 10, 9, 30),
    ],
    [
      "once, time earlier than the start's: none",
      rule({ kind: "once", start_at: at(2026, 3, 10, 10) }),
      at(2026, 3, 1),
      null,
    ],
    ["once, already past: none", rule({ kind: "once", start_at: at(2026, 3, 10) }), at(2026, 3, 11), null],
    ["daily, before today's time", rule({}), at(2026, 5, 4, 9), at(2026, 5, 4, 9, 30)],
    ["daily, after today's time", rule({}), at(2026, 5, 4, 10), at(2026, 5, 5, 9, 30)],
    ["daily, not before its start", rule({ start_at: at(2026, 6, 1, 12) }), at(2026, 5, 4), at(2026, 6, 2, 9, 30)],
    ["daily, the end ends it", rule({ end_at: at(2026, 5, 4, 23, 59) }), at(2026, 5, 4, 10), null],
    [
      "daily, on the end day itself",
      rule({ end_at: at(2026, 5, 5, 23, 59) }),
      at(2026, 5, 4, 10),
      at(2026, 5, 5, 9, 30),
    ],
    [
      "weekly Mon/Fri from a Tuesday",
      rule({ kind: "weekly", days_of_week: [5, 1, 5, 9] }),
      at(2026, 12, 15),
      at(2026, 12, 18, 9, 30),
    ],
    ["weekly with no days: none", rule({ kind: "weekly", days_of_week: [] }), at(2026, 12, 15), null],
    [
      "weekly with only invalid days: none",
      rule({ kind: "weekly", days_of_week: [7, -1, 2.5] }),
      at(2026, 12, 15),
      null,
    ],
    [
      "monthly day 31 in April → the 30th",
      rule({ kind: "monthly", day_of_month: 31 }),
      at(2026, 4, 2),
      at(2026, 4, 30, 9, 30),
    ],
    [
      "monthly day 31 in February → the 28th",
      rule({ kind: "monthly", day_of_month: 31 }),
      at(2026, 2, 2),
      at(2026, 2, 28, 9, 30),
    ],
    [
      "monthly day 31 in a leap February → the 29th",
      rule({ kind: "monthly", day_of_month: 31 }),
      at(2028, 2, 2),
      at(2028, 2, 29, 9, 30),
    ],
    [
      "monthly without a day: the start's",
      rule({ kind: "monthly", start_at: at(2026, 1, 17) }),
      at(2026, 3, 18),
      at(2026, 4, 17, 9, 30),
    ],
    ["monthly day 0 clamps to 1", rule({ kind: "monthly", day_of_month: 0 }), at(2026, 3, 18), at(2026, 4, 1, 9, 30)],
    [
      "monthly day 40.7 clamps to 31",
      rule({ kind: "monthly", day_of_month: 40.7 }),
      at(2026, 3, 18),
      at(2026, 3, 31, 9, 30),
    ],
  ])("%s", (_name, r, t, expected) => {
    expect(nextOccurrence(r, t)).toBe(expected);
  });

  it("counts only occurrences more than a second after the moment", () => {
    const o = at(2026, 5, 4, 9, 30);
    expect(nextOccurrence(rule({}), o - 1001)).toBe(o);
    expect(nextOccurrence(rule({}), o - 1000)).toBe(at(2026, 5, 5, 9, 30));
  });

  it("counted from now, keeps an occurrence up to four seconds old", () => {
    const o = at(2026, 5, 4, 9, 30);
    expect(nextOccurrenceFromNow(rule({}), o + 3999)).toBe(o);
    expect(nextOccurrenceFromNow(rule({}), o + 4000)).toBe(at(2026, 5, 5, 9, 30));
  });

  it.each(["9:30", "24:00", "09:60", "", "09:30:00", "ab:cd"])("refuses the time of day %j", (time) => {
    expect(() => nextOccurrence(rule({ time_of_day: time }), 0)).toThrow(TIME_OF_DAY_ERROR);
  });

  it("lands a time in the spring gap where the local clock puts it", () => {
    // Pinned: in Berlin 02:30 on 29 March 2026 does not exist and reads as 03:30; in UTC it exists.
    const found = nextOccurrence(rule({ time_of_day: "02:30" }), at(2026, 3, 29));
    expect(found).toBe(new Date(2026, 2, 29, 2, 30).getTime());
    const shown = new Date(found!);
    expect(shown.getDate()).toBe(29);
    if (Intl.DateTimeFormat().resolvedOptions().timeZone === "Europe/Berlin") expect(shown.getHours()).toBe(3);
  });
});

describe("the summary of a rule", () => {
  it.each<[ScheduleRecurrence, string]>([
    [rule({}), "Daily at 09:30"],
    [rule({ kind: "weekly", days_of_week: [5, 1, 1] }), "Weekly Mon, Fri at 09:30"],
    [rule({ kind: "weekly", days_of_week: [] }), "Weekly (no days) at 09:30"],
    [rule({ kind: "monthly", day_of_month: 31 }), "Monthly on day 31 at 09:30"],
    [
      rule({ kind: "once", start_at: at(2026, 3, 10, 8) }),
      `Once at ${new Date(at(2026, 3, 10, 9, 30)).toLocaleString()}`,
    ],
    [
      rule({ kind: "once", start_at: at(2026, 3, 10, 10) }),
      `Once at ${new Date(at(2026, 3, 10, 10)).toLocaleString()}`,
    ],
  ])("%j reads %j", (r, text) => {
    expect(recurrenceSummary(r)).toBe(text);
  });
});
