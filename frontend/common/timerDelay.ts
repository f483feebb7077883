// The one bound on a delay taken from stored or imported numbers. A timer holds a signed 32-bit
// count of milliseconds: anything longer (or not a number) fires at once, so a large interval would
// run its work without pause.

/** The longest delay a timer holds. */
export const TIMER_DELAY_MAX_MS = 2 ** 31 - 1;

export interface DelayBounds {
  /** The delay for a value that is not a number at all (absent, text, NaN). */
  fallback: number;
  /** Milliseconds per unit of the value (60000 for minutes); 1 by default. */
  unitMs?: number;
  min?: number;
  /** Held to the timer's range whatever is given. */
  max?: number;
}

/**
 * A delay in milliseconds within `min`..`max`: a value past the top (Infinity too) takes the top,
 * one below the floor (negative, -Infinity) the floor, and one that is no number the fallback.
 */
export function boundedDelay(value: unknown, bounds: DelayBounds): number {
  const top = Math.min(bounds.max ?? TIMER_DELAY_MAX_MS, TIMER_DELAY_MAX_MS);
  const floor = Math.min(Math.max(0, bounds.min ?? 0), top);
  const within = (ms: number) => (Number.isNaN(ms) ? floor : Math.min(top, Math.max(floor, Math.round(ms))));
  if (typeof value !== "number" || Number.isNaN(value)) return within(bounds.fallback);
  const ms = value * (bounds.unitMs ?? 1);
  return Number.isNaN(ms) ? within(bounds.fallback) : within(ms);
}
