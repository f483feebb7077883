// Time for every service: the wall clock and the timers, passed in so tests run on fake ones.

import { boundedDelay } from "./timerDelay";

export interface Clock {
  now(): number;
}

export interface TimerApi {
  setTimeout(callback: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export const systemClock: Clock = {
  now: () => Date.now(),
};

export const browserTimers: TimerApi = {
  // Past the timer's range a delay would fire at once; every caller bounds its own, this is the last stop.
  setTimeout: (callback, ms) => globalThis.setTimeout(callback, boundedDelay(ms, { fallback: 0 })),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
};

/** A promise that settles after `ms` on the given timers. */
export function sleepOn(timers: TimerApi): (ms: number) => Promise<void> {
  return (ms) => new Promise<void>((resolve) => void timers.setTimeout(resolve, ms));
}
