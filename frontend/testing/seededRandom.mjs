// The seeded generator of the generated tests (frontend and whole-app layers alike): mulberry32, a
// small, fast generator whose whole state is its seed, with the picks the tests draw from it.

/** Numbers in [0, 1) from `seed`. */
export function seededRandom(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/** Whole numbers below n, one of a list, and a coin of probability p, from `seed`. */
export function seededPicks(seed) {
  const next = seededRandom(seed);
  const int = (n) => Math.floor(next() * n);
  return { int, pick: (list) => list[int(list.length)], chance: (p) => next() < p };
}
