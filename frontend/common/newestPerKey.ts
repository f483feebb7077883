// Keeping one entry per key of a stored list: the newest by its time, and of equal times the later
// one in the list. The kept entries stay in the list's order.

export function newestPerKey<T>(entries: readonly T[], keyOf: (entry: T) => string, timeOf: (entry: T) => number): T[] {
  const newest = new Map<string, number>();
  entries.forEach((entry, index) => {
    const key = keyOf(entry);
    const held = newest.get(key);
    if (held === undefined || timeOf(entries[held]) <= timeOf(entry)) newest.set(key, index);
  });
  const kept = new Set(newest.values());
  return entries.filter((_entry, index) => kept.has(index));
}
