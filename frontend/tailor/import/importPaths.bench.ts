import { bench, describe } from "vitest";
import { TailorAnalysisService } from "../analysis/tailorAnalysisService";
import { extractText } from "../extract/extractText";
import { redactSecrets } from "../extract/redaction";
import * as extraction from "../extract/extractText";
import { contentHash } from "../orgModel/contentHash";
import { OrgModelService } from "../orgModel/orgModelService";
import type { TailorDocument } from "../orgModel/orgModelTypes";
import type { DocumentExtract } from "../synthesis/documentExtract";
import { prepassExtract } from "../synthesis/prepass";
import { reduceExtracts } from "../synthesis/reduce";
import { EMPTY_WORLD } from "../synthesis/worldLinks";
import { MemoryNative, importKit, memoryCorpus } from "./import.testkit";

// 1000 text files of 4 KB, each a small procedure, through importPaths on the in-memory native and
// corpus (the real analysis service for the prepass and the live syntheses), against a plain loop
// of extraction, redaction and the prepass on the same bytes and one reduction at the end.
const FILES = 1000;
const encoder = new TextEncoder();
function fileText(i: number): string {
  const head = `Procedure ${i}: weekly invoice run\n1. Open NetSuite\n2. Export the ledger to Excel\n3. Email the report to finance\n`;
  return (head + `Notes for run ${i}. `.repeat(400)).slice(0, 4096);
}
const TEXTS = Array.from({ length: FILES }, (_, i) => fileText(i));
const RUNS = { time: 0, iterations: 3, warmupIterations: 1 };
const timers = { setTimeout: () => 0, clearTimeout: () => undefined };

function importService() {
  const native = new MemoryNative();
  TEXTS.forEach((text, i) => native.write(`/bench/docs/f${i}.txt`, text, 1000 + i));
  const corpus = memoryCorpus();
  const orgModel = new OrgModelService({
    storage: () => undefined,
    openStore: async () => null,
    now: Date.now,
    timers,
  });
  const analysis = new TailorAnalysisService({
    orgModel,
    candidates: { regenerateFromOrgModel: async () => ({ candidates: [], added: 0, superseded: 0 }) as never },
    corpus,
    world: () => ({ entities: [] }) as never,
    llm: { generateContent: async () => "{}", resolveModelForTask: () => "local-bench" },
    settings: () => ({}),
    now: Date.now,
    yieldToPage: async () => undefined,
  });
  return importKit({
    native,
    corpus,
    orgModel,
    analysis: async () => analysis,
    loadTextExtraction: async () => extraction,
  }).service;
}

describe(`${FILES} text files of 4 KB`, () => {
  bench(
    "importPaths",
    async () => {
      await importService().importPaths(["/bench/docs"]);
    },
    RUNS,
  );
  bench(
    "extraction, redaction and prepass in a loop, one reduction",
    async () => {
      const extracts: DocumentExtract[] = [];
      const documents: TailorDocument[] = [];
      for (let i = 0; i < FILES; i++) {
        const bytes = encoder.encode(TEXTS[i]);
        const hash = contentHash(bytes);
        const { text } = await extractText(bytes, "txt");
        const redacted = redactSecrets(text).text;
        extracts.push(prepassExtract(`d${i}`, `f${i}.txt`, redacted, hash, [], 0));
        documents.push({ id: `d${i}`, name: `f${i}.txt`, sourceKind: "folder", status: "extracted" } as TailorDocument);
      }
      reduceExtracts({
        extracts,
        documents,
        world: EMPTY_WORLD,
        previousEntities: [],
        previousProcesses: [],
        editPressure: {},
      });
    },
    RUNS,
  );
});
