/** Numbers in [0, 1) from `seed`. */
export function seededRandom(seed: number): () => number;

export interface SeededPicks {
  /** A whole number in [0, n). */
  int(n: number): number;
  pick<T>(list: readonly T[]): T;
  /** True with probability p. */
  chance(p: number): boolean;
}

/** Whole numbers below n, one of a list, and a coin of probability p, from `seed`. */
export function seededPicks(seed: number): SeededPicks;
