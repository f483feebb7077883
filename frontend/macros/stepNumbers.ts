// Step numbers a recording's steps do not hold yet. A new number comes after the highest; past the
// exact whole numbers (from 2^53 up adding one gives the same number) the highest cannot be passed,
// so the smallest free positive number is taken instead.

/** A number no step holds; `lowest` is where the search for a free small number may start. */
export function freeSeq(taken: ReadonlySet<number>, highest: number, lowest = 1): number {
  const after = Math.floor(highest) + 1;
  if (Number.isSafeInteger(after) && !taken.has(after)) return after;
  let seq = Math.max(1, Math.floor(lowest));
  while (taken.has(seq)) seq += 1;
  return seq;
}
