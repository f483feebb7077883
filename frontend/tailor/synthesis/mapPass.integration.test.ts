// The map pass through the real model service on the scripted provider fixture's
// OpenAI-compatible server, then the reduction into the organisation model.

import { describe, expect, it } from "vitest";
import { LLMService, type LlmSettings } from "../../models/llmService";
import { LlmUsage } from "../../models/llmUsage";
import { defaultSettings } from "../../settings/settingsRecord";
import { directFetch, useProviderFixture } from "../../testing/providerFixtureSession";
import { contentHash } from "../orgModel/contentHash";
import type { TailorDocument } from "../orgModel/orgModelTypes";
import { OrgModelService, buildOrgMatrix } from "../orgModel/orgModelService";
import { chunkText } from "./chunking";
import { MAP_SCHEMA, mapDocument, mapPrompt, mergeMapped } from "./mapPass";
import { prepassExtract } from "./prepass";
import { reduceExtracts } from "./reduce";
import { EMPTY_WORLD } from "./worldLinks";

const fixture = useProviderFixture({ cors: false });
const NAME = "Finance handbook.md";

function filler(from: number, to: number): string {
  const lines: string[] = [];
  for (let n = from; lines.join("\n").length < to; n++) lines.push(`Background paragraph ${n} says nothing new.`);
  return lines.join("\n");
}

const CLOSE = "Month-End Close\n1. Open NetSuite and export the trial balance\n2. Reconcile the bank in Excel\n";
const PAYMENTS = "Vendor Payments happen every Friday.\nApprove each invoice in the portal.\n";
const TEXT = `${CLOSE}${filler(0, 6500)}\n${PAYMENTS}${filler(1000, 7000)}`.slice(0, 13_000);

const completion = (content: string) => ({ body: { choices: [{ message: { role: "assistant", content } }] } });

function service(): LLMService {
  const settings: LlmSettings = {
    ...defaultSettings(),
    openAiCompatible: { label: "Lab", baseUrl: fixture.url("/compat"), models: [] },
    modelRouting: { planning: "compat/fixture-model", vision: "", reasoning: "", override: null },
  };
  return new LLMService({
    settings: { getSettings: () => settings },
    fetch: () => Promise.reject(new Error("no cloud here")),
    providerFetch: directFetch,
    createGeminiClient: () => Promise.reject(new Error("no Gemini here")),
    localEngine: { isAvailable: () => false, generate: () => Promise.reject(new Error("none")) },
    classAvailability: () => undefined,
    usage: new LlmUsage({ storage: null, now: () => 0, timers: { setTimeout: () => 0, clearTimeout: () => {} } }),
    sleep: async () => {},
  });
}

describe("the map pass on the provider fixture", () => {
  it("sends one prompt per chunk, keeps verbatim items, and the reduction lands in the model", async () => {
    expect(TEXT.length).toBe(13_000);
    const chunks = chunkText(TEXT);
    expect(chunks).toHaveLength(3);
    fixture.script(
      "POST /compat/chat/completions",
      completion(
        JSON.stringify({
          entities: [{ kind: "system", name: "NetSuite", quote: "Open NetSuite and export the trial balance" }],
          processes: [
            {
              name: "Month-End Close",
              quote: "Month-End Close",
              cadence: "monthly",
              steps: [
                { description: "Export the trial balance", quote: "1. Open NetSuite and export the trial balance" },
                { description: "Reconcile the bank", quote: "2. Reconcile the bank in Excel" },
              ],
            },
          ],
        }),
      ),
      completion(
        JSON.stringify({
          entities: [{ kind: "team", name: "Payables", quote: "the payables people pay vendors" }],
          processes: [
            {
              name: "Vendor Payments",
              quote: "Vendor Payments happen every Friday.",
              cadence: "weekly",
              steps: [{ description: "Approve invoices", quote: "Approve all the invoices in the portal" }],
            },
          ],
        }),
      ),
      completion("Sorry, I cannot help with that."),
    );

    const llm = service();
    const mapped = await mapDocument(NAME, TEXT, (prompt, schema) =>
      llm.generateContent(prompt, "planning", { schema }),
    );

    const sent = fixture.requestsTo("POST /compat/chat/completions").map((r) => r.json.messages[0].content[0].text);
    expect(sent).toEqual(
      chunks.map(
        (chunk, i) =>
          `${mapPrompt(NAME, chunk.text, i, 3)}\n\nIMPORTANT: You must respond ONLY with valid JSON matching this schema:\n${JSON.stringify(MAP_SCHEMA, null, 2)}`,
      ),
    );
    expect(mapped.calls).toBe(3);
    expect(mapped.dropped).toBe(2);
    expect(mapped.entities.map((e) => e.name)).toEqual(["NetSuite"]);
    expect(mapped.processes.map((p) => p.name)).toEqual(["Month-End Close", "Vendor Payments"]);
    expect(mapped.processes[1].steps).toEqual([{ description: "Approve invoices" }]);
    expect(mapped.processes[1].charOffset).toBe(TEXT.indexOf("Vendor Payments"));

    const document: TailorDocument = {
      id: "doc_1",
      collectionId: "col_1",
      name: NAME,
      origin: "/docs/handbook.md",
      sourceKind: "file",
      ext: "md",
      sizeBytes: TEXT.length,
      hash: contentHash(TEXT),
      importedAt: 0,
      modifiedAt: 0,
      extraction: { method: "native_text", chars: TEXT.length, truncated: false },
      status: "extracted",
    };
    const prepass = prepassExtract(document.id, NAME, TEXT, document.hash, [], 1);
    const merged = mergeMapped(prepass, mapped, "openai-compatible:fixture-model");
    const reduced = reduceExtracts({
      extracts: [merged],
      documents: [document],
      world: EMPTY_WORLD,
      previousEntities: [],
      previousProcesses: [],
      editPressure: {},
      now: 2,
    });
    const org = new OrgModelService({
      storage: () => undefined,
      openStore: async () => null,
      now: () => 3,
      timers: { setTimeout: () => 0, clearTimeout: () => {} },
    });
    org.setSynthesis({ ...reduced, stats: { mapCalls: mapped.calls } });
    expect(org.getState().orgVersion).toBe(1);
    expect(org.getState().stats.mapCalls).toBe(3);
    const matrix = buildOrgMatrix(org.getState(), 1200);
    expect(matrix).toMatch(/^\[ORG_MODEL_MATRIX\]\nPROCESSES: .*Vendor Payments \(1 steps · weekly · auto \d+%\)/);
    expect(matrix).toContain("Month-End Close (2 steps");
    expect(matrix).toContain("SYSTEMS: NetSuite");
  });
});
