import { describe, expect, it } from "vitest";
import { TIMER_DELAY_MAX_MS, boundedDelay } from "./timerDelay";
import { seededPicks } from "../testing/seededRandom.mjs";

const SEED = Number(process.env.TIMER_DELAY_SEED ?? Math.floor(Math.random() * 2 ** 31));

describe(`a bounded delay (seed ${SEED})`, () => {
  it("is a whole number of milliseconds within the bounds and the timer's range, for any value", () => {
    const { int, pick, chance } = seededPicks(SEED);
    const values = [0, -0, 1, -1, 0.4, 1e21, -1e21, Infinity, -Infinity, NaN, 2 ** 31, 2 ** 31 - 1, "5", null, {}, []];
    for (let i = 0; i < 2000; i++) {
      const value = chance(0.5) ? pick(values) : (int(2) ? 1 : -1) * Math.random() * 10 ** int(25);
      const min = chance(0.5) ? undefined : int(10_000);
      const max = chance(0.5) ? undefined : chance(0.2) ? 1e30 : (min ?? 0) + int(1e7);
      const unitMs = chance(0.5) ? undefined : pick([1, 1000, 60_000, Infinity]);
      const fallback = pick([0, 30, 1800_000, 1e21, NaN]);
      const bounds = {
        fallback,
        ...(min === undefined ? {} : { min }),
        ...(max === undefined ? {} : { max }),
        ...(unitMs === undefined ? {} : { unitMs }),
      };
      const ms = boundedDelay(value, bounds);
      const top = Math.min(max ?? TIMER_DELAY_MAX_MS, TIMER_DELAY_MAX_MS);
      expect(Number.isInteger(ms), JSON.stringify({ value: String(value), bounds })).toBe(true);
      expect(ms).toBeGreaterThanOrEqual(Math.min(min ?? 0, top));
      expect(ms).toBeLessThanOrEqual(top);
    }
  });

  it.each([
    [40_000 * 60_000, {}, TIMER_DELAY_MAX_MS],
    [Infinity, { min: 10 }, TIMER_DELAY_MAX_MS],
    [-Infinity, { min: 10 }, 10],
    [NaN, { min: 10 }, 30],
    ["12", {}, 30],
    [12.6, {}, 13],
    [3, { unitMs: 60_000, min: 300_000 }, 300_000],
  ])("%s with %o gives %s", (value, bounds, expected) =>
    expect(boundedDelay(value, { fallback: 30, ...bounds })).toBe(expected),
  );
});
