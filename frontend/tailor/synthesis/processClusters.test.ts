import { describe, expect, it } from "vitest";
import { seededPicks } from "../../testing/seededRandom.mjs";
import { nameSimilar, stepSimilar } from "./mapPass";
import { normaliseName } from "./names";
import { type ClusteredProcess, clusterProcesses } from "./processClusters";
import { prefixIndex, visitPrefixRelated } from "./prefixIndex";

const SEED = Number(process.env.CLUSTER_SEED ?? Math.floor(Math.random() * 2 ** 31));

/** The grouping as it was first written: each process against every cluster, pairwise. */
function pairwiseClusters(processes: readonly ClusteredProcess[]): number[][] {
  const clusters: number[][] = [];
  processes.forEach((process, place) => {
    const n = normaliseName(process.name);
    const cluster =
      clusters.find((c) => normaliseName(processes[c[0]].name) === n) ??
      clusters.find(
        (c) =>
          nameSimilar(processes[c[0]].name, process.name) ||
          c.some((v) => stepSimilar(process.steps, processes[v].steps)),
      );
    if (cluster) cluster.push(place);
    else clusters.push([place]);
  });
  return clusters;
}

// Pieces that make names and steps begin, end and equal one another around the 8- and
// 12-character lines, with case, articles and punctuation the normal form removes.
const NAME_PIECES = ["month end", "Month-End", "close", "the close", "for region", "1", "12", "payroll", "run", "A "];
const STEP_PIECES = ["open the portal", "Open the", "portal", "export", "the trial balance", "csv", "email", "", "1"];

function randomProcesses(picks: ReturnType<typeof seededPicks>, count: number): ClusteredProcess[] {
  const { int, pick } = picks;
  const joined = (pieces: readonly string[], most: number) =>
    Array.from({ length: int(most) + 1 }, () => pick(pieces)).join(pick([" ", "", ", "]));
  const names: string[] = [];
  const stepLists: string[][] = [];
  return Array.from({ length: count }, () => {
    // Now and then the name or the steps of an earlier process, as documents repeat each other.
    const name = names.length > 0 && int(4) === 0 ? pick(names) : joined(NAME_PIECES, 3);
    const steps =
      stepLists.length > 0 && int(3) === 0
        ? [...pick(stepLists)].slice(int(2))
        : Array.from({ length: int(6) }, () => joined(STEP_PIECES, 3));
    names.push(name);
    stepLists.push(steps);
    return { name, steps: steps.map((description) => ({ description })) };
  });
}

describe(`process clustering (seed ${SEED}, CLUSTER_SEED to repeat)`, () => {
  it("groups exactly as comparing each process with every cluster does", () => {
    const picks = seededPicks(SEED);
    for (let round = 0; round < 400; round++) {
      const processes = randomProcesses(picks, 1 + picks.int(50));
      expect(clusterProcesses(processes, normaliseName).clusters, `round ${round}`).toEqual(
        pairwiseClusters(processes),
      );
    }
  });

  it("finds, for any member, exactly the members it begins or that begin it", () => {
    const { int, pick } = seededPicks(SEED);
    for (let round = 0; round < 200; round++) {
      const texts = Array.from({ length: 1 + int(30) }, () =>
        Array.from({ length: int(5) }, () => pick(["ab", "a", "b", "abc"])).join(""),
      );
      const index = prefixIndex(texts);
      const minShorter = int(6);
      for (const text of texts) {
        const found: string[] = [];
        visitPrefixRelated(index, text, minShorter, (id) => found.push(index.textOf(id)));
        const expected = [...new Set(texts)].filter(
          (other) =>
            other === text ||
            (Math.min(other.length, text.length) >= minShorter && (other.startsWith(text) || text.startsWith(other))),
        );
        expect(found.sort(), `round ${round}: ${text} in ${JSON.stringify(texts)}`).toEqual(expected.sort());
      }
    }
  });

  // The bench's large drops: thousands of recorded macros (distinct names, steps that begin one
  // another and name the same window) and one handbook whose every section repeats one procedure.
  const macroLike = (count: number): ClusteredProcess[] =>
    Array.from({ length: count }, (_, r) => ({
      name: `Approve the weekly invoices ${r}`,
      steps: [
        `Click "Approve invoice ${r}" button in Invoices - Sim Browser (simbrowser)`,
        ...[1, 4, 7].flatMap((seq) => [
          `Type "INV-${r}-${seq} approved for payment run"`,
          `Go to https://portal.example/invoices/${r}/${seq + 1}`,
          `Click "Approve invoice ${r}" button`,
        ]),
        "Open the invoice portal",
      ].map((description) => ({ description })),
    }));
  const handbookLike = (count: number): ClusteredProcess[] =>
    Array.from({ length: count }, (_, i) => ({
      name: `${i}. Month-end close for region ${i % 12}`,
      steps: [
        `Open the finance portal and choose period ${(i % 12) + 1}`,
        "Export the trial balance as CSV",
        "Compare against the bank statement",
        "File the differences in the queue",
      ].map((description) => ({ description })),
    }));

  it.each([
    ["distinct macros", macroLike],
    ["one procedure repeated", handbookLike],
    ["both", (count: number) => [...macroLike(count / 2), ...handbookLike(count / 2)]],
  ])("does work in proportion to the processes: %s", (_shape, make) => {
    const perProcess = (count: number) => clusterProcesses(make(count), normaliseName).visited / count;
    const small = perProcess(500);
    // Pairwise, four times the processes is four times the work per process.
    expect(perProcess(4000)).toBeLessThanOrEqual(small * 1.25 + 1);
  });
});
