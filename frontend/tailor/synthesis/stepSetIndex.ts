// The step lists already clustered, asked "which is the first cluster holding a list similar to
// these steps" (similar as `stepSimilar` says: enough of the new steps equal, begin or are begun by
// one of the list's). Lists with the same normalised steps and count compare alike and are kept
// once. A list needs one to three matching steps; one that needs k has at least one match outside
// the k - 1 new steps shared by the most lists, so only lists reached from the other steps are
// looked at, and those cluster by cluster from the first, until one is similar: a step that
// thousands of lists share costs nothing unless it decides.

import { STEP_PREFIX_MIN, stepsNeeded } from "./mapPass";
import { type PrefixIndex, visitPrefixRelated } from "./prefixIndex";

interface StepSet {
  length: number;
  ids: ReadonlySet<number>;
  firstCluster: number;
}

/** Lists by length: with a given number of new steps, all the lists of one class need as many matches. */
const CLASS_LENGTHS = [1, 2, 4] as const;
const classOf = (length: number) => (length === 1 ? 0 : length <= 3 ? 1 : 2);
const NONE = 0x7fffffff;

/** One class's lists, by step: grouped by their first cluster, how many, and the least first cluster. */
interface ClassHolders {
  groups: (Map<number, Set<number>> | undefined)[];
  sizes: Int32Array;
  least: Int32Array;
}

export class StepSetIndex {
  /** Index entries and lists looked at: the work done. */
  visited = 0;
  private readonly sets: StepSet[] = [];
  private readonly setOf = new Map<string, number>();
  private readonly holders: ClassHolders[];
  private readonly related: (number[] | undefined)[] = [];

  constructor(private readonly index: PrefixIndex) {
    this.holders = CLASS_LENGTHS.map(() => ({
      groups: [],
      sizes: new Int32Array(index.size),
      least: new Int32Array(index.size).fill(NONE),
    }));
  }

  /** Records that a process with these normalised steps is in `cluster`. */
  add(steps: readonly string[], cluster: number): void {
    if (steps.length === 0) return;
    const ids = [...new Set(steps.map((step) => this.index.idOf(step)))].sort((a, b) => a - b);
    const key = `${steps.length}|${ids.join(",")}`;
    const { groups, sizes, least } = this.holders[classOf(steps.length)];
    const known = this.setOf.get(key);
    if (known !== undefined) {
      const set = this.sets[known];
      if (cluster >= set.firstCluster) return;
      for (const id of ids) {
        const byCluster = groups[id]!;
        byCluster.get(set.firstCluster)!.delete(known);
        if (byCluster.get(set.firstCluster)!.size === 0) byCluster.delete(set.firstCluster);
        this.holdIn(byCluster, cluster, known);
        least[id] = Math.min(least[id], cluster);
      }
      set.firstCluster = cluster;
      return;
    }
    const place = this.sets.push({ length: steps.length, ids: new Set(ids), firstCluster: cluster }) - 1;
    this.setOf.set(key, place);
    for (const id of ids) {
      this.holdIn((groups[id] ??= new Map()), cluster, place);
      sizes[id] += 1;
      least[id] = Math.min(least[id], cluster);
    }
  }

  /** The first cluster before `before` holding a list similar to `steps` (normalised), else `before`. */
  firstSimilar(steps: readonly string[], before: number): number {
    if (steps.length === 0) return before;
    const related = steps.map((step) => this.relatedOf(this.index.idOf(step)));
    let best = before;
    CLASS_LENGTHS.forEach((length, place) => {
      const needed = stepsNeeded(steps.length, length);
      best =
        needed === 1
          ? this.leastHolding(this.holders[place], related, best)
          : this.firstReached(this.holders[place], related, needed, best);
    });
    return best;
  }

  /** Any list holding a related step is similar: the least first cluster among them. */
  private leastHolding({ least }: ClassHolders, related: readonly number[][], best: number): number {
    for (const ids of related)
      for (const id of ids) {
        this.visited += 1;
        if (least[id] < best) best = least[id];
      }
    return best;
  }

  private firstReached(holders: ClassHolders, related: readonly number[][], needed: number, best: number): number {
    const reach = related.map((ids) => ids.reduce((sum, id) => sum + holders.sizes[id], 0));
    const widest = related
      .map((_, step) => step)
      .sort((a, b) => reach[b] - reach[a])
      .slice(0, needed - 1);
    const from = related.filter((_, step) => !widest.includes(step)).flat();
    const clusters = new Set<number>();
    for (const id of from)
      for (const cluster of holders.groups[id]?.keys() ?? []) {
        this.visited += 1;
        if (cluster < best) clusters.add(cluster);
      }
    const checked = new Set<number>();
    for (const cluster of [...clusters].sort((a, b) => a - b))
      for (const id of from)
        for (const place of holders.groups[id]?.get(cluster) ?? []) {
          if (checked.has(place)) continue;
          checked.add(place);
          this.visited += 1;
          if (this.similar(this.sets[place], related)) return cluster;
        }
    return best;
  }

  /** Whether enough of the new steps (each a list of its related step ids) match the list. */
  private similar(set: StepSet, related: readonly number[][]): boolean {
    const matching = related.filter((ids) => ids.some((id) => set.ids.has(id))).length;
    return matching >= stepsNeeded(related.length, set.length);
  }

  private holdIn(byCluster: Map<number, Set<number>>, cluster: number, place: number) {
    const group = byCluster.get(cluster);
    if (group) group.add(place);
    else byCluster.set(cluster, new Set([place]));
  }

  /** The indexed steps equal to, beginning or begun by the step at `id`, worked out once each. */
  private relatedOf(id: number): number[] {
    let found = this.related[id];
    if (!found) {
      const ids: number[] = [];
      visitPrefixRelated(this.index, this.index.textOf(id), STEP_PREFIX_MIN, (other) => ids.push(other));
      this.related[id] = found = ids;
    }
    this.visited += found.length;
    return found;
  }
}
