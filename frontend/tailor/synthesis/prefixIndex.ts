// A fixed set of strings, sorted once, that answers "which of them begin this one" and "which of
// them does this one begin" without comparing it with every other. In sorted order the strings
// that begin with s follow s without a gap, and the members that are prefixes of s form one chain.

export interface PrefixIndex {
  /** How many distinct members. */
  size: number;
  /** The string's place in the set, or -1. */
  idOf(text: string): number;
  /** The string at a place. */
  textOf(id: number): string;
  /** The longest other member that begins the member at `id`, or -1. */
  parentOf(id: number): number;
  /** Members `id + 1` up to (not with) this place begin with the member at `id`. */
  descendantsEnd(id: number): number;
}

export function prefixIndex(texts: Iterable<string>): PrefixIndex {
  const sorted = [...new Set(texts)].sort();
  const ids = new Map(sorted.map((text, id) => [text, id]));
  const parents = new Int32Array(sorted.length).fill(-1);
  const ends = new Int32Array(sorted.length).fill(sorted.length);
  const chain: number[] = [];
  for (let id = 0; id < sorted.length; id++) {
    const text = sorted[id];
    while (chain.length > 0 && !text.startsWith(sorted[chain[chain.length - 1]])) ends[chain.pop()!] = id;
    if (chain.length > 0) parents[id] = chain[chain.length - 1];
    chain.push(id);
  }
  return {
    size: sorted.length,
    idOf: (text) => ids.get(text) ?? -1,
    textOf: (id) => sorted[id],
    parentOf: (id) => parents[id],
    descendantsEnd: (id) => ends[id],
  };
}

/**
 * Calls `visit` once with each member that begins the member `text` or that `text` begins, the
 * shorter of the two at least `minShorter` long, and with `text` itself.
 */
export function visitPrefixRelated(
  index: PrefixIndex,
  text: string,
  minShorter: number,
  visit: (id: number) => void,
): void {
  const id = index.idOf(text);
  if (id < 0) return;
  visit(id);
  if (text.length >= minShorter) for (let d = id + 1; d < index.descendantsEnd(id); d++) visit(d);
  for (let up = index.parentOf(id); up >= 0 && index.textOf(up).length >= minShorter; up = index.parentOf(up))
    visit(up);
}
