import { describe, expect, it } from "vitest";
import { seededPicks } from "../../testing/seededRandom.mjs";
import type { OrgEntity, OrgProcess, TailorDocument } from "../orgModel/orgModelTypes";
import type { DocumentExtract } from "./documentExtract";
import { type ReduceInput, reduceExtracts } from "./reduce";
import { reduceInputJson } from "./reduceInputJson";

const SEED = Number(process.env.REDUCE_INPUT_SEED ?? Math.floor(Math.random() * 2 ** 31));

// Names that equal, begin and end each other once normalised, so the reduction merges, links and
// keeps earlier ids.
const WORDS = ["NetSuite", "netsuite", "the portal", "Month-End Close", "close", "region 12", "Finance Team", "a", ""];

function randomInput(seed: number): ReduceInput {
  const { int, pick, chance } = seededPicks(seed);
  const phrase = (most: number) => Array.from({ length: int(most) + 1 }, () => pick(WORDS)).join(pick([" ", "-"]));
  const documents = Array.from(
    { length: 1 + int(6) },
    (_, d) =>
      ({
        id: `d${d}`,
        collectionId: "col",
        name: `${phrase(2)}.md`,
        origin: `/docs/${d}.md`,
        sourceKind: pick(["file", "conversation", "macro", "folder"]),
        ext: "md",
        sizeBytes: 10,
        hash: `h${d}`,
        importedAt: 1,
        modifiedAt: 1,
        status: pick(["extracted", "analyzed", "stale", "failed"]),
        extraction: { method: "native_text", chars: 10, truncated: false, textPath: `doc_d${d}.txt` },
      }) as TailorDocument,
  );
  const extracts: DocumentExtract[] = documents.map((document) => ({
    documentId: document.id,
    hash: document.hash,
    level: "prepass",
    createdAt: 0,
    entities: Array.from({ length: int(5) }, () => ({
      kind: pick(["system", "role", "team", "term"] as const),
      name: phrase(2),
      quote: phrase(3),
      ...(chance(0.3) ? { aliases: [phrase(2)] } : {}),
    })),
    processes: Array.from({ length: int(4) }, () => ({
      name: phrase(3),
      purpose: "",
      trigger: "",
      ...(chance(0.5) ? { cadence: pick(["weekly", "monthly"] as const) } : {}),
      steps: Array.from({ length: int(5) }, () => ({
        description: phrase(4),
        ...(chance(0.5) ? { quote: phrase(2) } : {}),
        ...(chance(0.3) ? { systemName: phrase(1) } : {}),
      })),
      inputs: [],
      outputs: [],
      systems: [phrase(1)],
      owners: [phrase(1)],
      successCriteria: [],
      risks: [],
      quote: phrase(2),
      inferred: chance(0.5),
    })),
  }));
  const earlier = reduceExtracts({
    extracts,
    documents,
    world: { programs: [], sites: [], locations: [] },
    previousEntities: [],
    previousProcesses: [],
    editPressure: {},
    now: 1,
  });
  const previousEntities: OrgEntity[] = earlier.entities.filter(() => chance(0.5));
  const previousProcesses: OrgProcess[] = earlier.processes.filter(() => chance(0.5));
  return {
    extracts: extracts.filter(() => chance(0.8)),
    documents,
    world: {
      programs: [{ id: "prog_netsuite", name: "NetSuite", exeHints: ["netsuite.exe"] }],
      sites: [{ host: "portal.example.com", origin: "https://portal.example.com" }],
      locations: [],
    },
    previousEntities,
    previousProcesses,
    editPressure: Object.fromEntries(previousProcesses.map((process) => [process.id, int(3)])),
    tiers: chance(0.5) ? { d0: "supporting" } : undefined,
    now: 2,
  };
}

describe(`the reduction's input as the worker reads it (seed ${SEED}, REDUCE_INPUT_SEED to repeat)`, () => {
  it("reduces to what the input itself reduces to", () => {
    for (let round = 0; round < 200; round++) {
      const input = randomInput(SEED + round);
      const read = JSON.parse(reduceInputJson(input)) as ReduceInput;
      expect(reduceExtracts(read), `round ${round}`).toEqual(reduceExtracts(input));
    }
  });

  it("carries no more of documents and earlier findings than the reduction reads", () => {
    const input = randomInput(SEED);
    const read = JSON.parse(reduceInputJson(input)) as ReduceInput;
    expect(read.extracts).toEqual(input.extracts);
    expect(read.documents).toEqual(
      input.documents.map(({ id, status, sourceKind, hash }) => ({ id, status, sourceKind, hash })),
    );
    for (const entity of read.previousEntities)
      expect(Object.keys(entity).sort()).toEqual(["firstSeenAt", "id", "kind", "name"]);
    for (const process of read.previousProcesses) expect(Object.keys(process).sort()).toEqual(["id", "name"]);
  });
});
