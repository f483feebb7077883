// The reduction's grouping of processes, in the order they come: a process joins the first cluster
// whose first process has its name; else the first whose first process's name is similar (one
// name begins or ends the other) or one of whose processes has similar steps; else it begins a
// cluster. Every name and step is indexed once, so a process is compared only with what shares a
// name's beginning or end or a step with it, never with every cluster: a corpus of thousands of
// distinct processes takes time in proportion to its size.

import { NAME_AFFIX_MIN } from "./mapPass";
import { type PrefixIndex, prefixIndex, visitPrefixRelated } from "./prefixIndex";
import { StepSetIndex } from "./stepSetIndex";

export interface ClusteredProcess {
  name: string;
  steps: readonly { description: string }[];
}

export interface ProcessClustering {
  /** Each cluster's processes, as places in the input, in input order; clusters in order of their first. */
  clusters: number[][];
  /** Index entries looked at: the work done. */
  visited: number;
}

const reversed = (text: string) => text.split("").reverse().join("");

/** The names of clusters' first processes, asked for the first cluster whose name is similar. */
class NameIndex {
  visited = 0;
  private readonly clusterOf: Int32Array;

  constructor(private readonly index: PrefixIndex) {
    this.clusterOf = new Int32Array(index.size).fill(-1);
  }

  add(name: string, cluster: number) {
    this.clusterOf[this.index.idOf(name)] = cluster;
  }

  exact(name: string): number {
    return this.clusterOf[this.index.idOf(name)];
  }

  /** The first cluster before `before` whose name begins or is begun by `name`, else `before`. */
  firstSimilar(name: string, before: number): number {
    let best = before;
    visitPrefixRelated(this.index, name, NAME_AFFIX_MIN, (id) => {
      this.visited += 1;
      const cluster = this.clusterOf[id];
      if (cluster >= 0 && cluster < best) best = cluster;
    });
    return best;
  }
}

export function clusterProcesses(
  processes: readonly ClusteredProcess[],
  normalise: (name: string) => string,
): ProcessClustering {
  const names = processes.map((process) => normalise(process.name));
  const steps = processes.map((process) => process.steps.map((step) => normalise(step.description)));
  const starts = new NameIndex(prefixIndex(names));
  // A name that ends another begins it, read backwards.
  const ends = new NameIndex(prefixIndex(names.map(reversed)));
  const stepSets = new StepSetIndex(prefixIndex(steps.flat()));
  const clusters: number[][] = [];
  const none = processes.length;
  for (let place = 0; place < processes.length; place++) {
    const name = names[place];
    let cluster = starts.exact(name);
    if (cluster < 0) {
      const similar = stepSets.firstSimilar(
        steps[place],
        ends.firstSimilar(reversed(name), starts.firstSimilar(name, none)),
      );
      cluster = similar < none ? similar : -1;
    }
    if (cluster >= 0) clusters[cluster].push(place);
    else {
      cluster = clusters.push([place]) - 1;
      starts.add(name, cluster);
      ends.add(reversed(name), cluster);
    }
    stepSets.add(steps[place], cluster);
  }
  return { clusters, visited: starts.visited + ends.visited + stepSets.visited };
}
