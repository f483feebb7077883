import { describe, expect, it } from "vitest";
import { contentHash } from "../orgModel/contentHash";
import type { OrgProcess } from "../orgModel/orgModelTypes";
import { surfacesForProcess } from "./candidateSurfaces";
import { countingMint, orgProcess, orgState, quote, steps, systemEntity, tailorDocument } from "./candidate.testkit";
import { goalTextForProcess, rationaleForProcess } from "./candidateTexts";
import { candidateFromProcess, generateCandidates } from "./generateCandidates";

describe("generateCandidates", () => {
  it("keeps a weak process with two steps, noting its 30 %, and adds the sample over the system", () => {
    const model = orgState({
      processes: [
        orgProcess("Vendor review", { automatability: 0.3, automatabilityReason: "mostly judgement steps." }),
        orgProcess("One-step chore", { automatability: 0.3, steps: steps(["Do it"]) }),
      ],
      entities: [systemEntity("NetSuite", { mentions: 4 })],
    });
    const { candidates, withoutCandidate } = generateCandidates(model, "corpus1", countingMint());

    expect(candidates.map((c) => c.title)).toEqual(["Vendor review", "Sample: capture the current state of NetSuite"]);
    expect(candidates[0].note).toBe(
      "Below the automatability threshold (30%): mostly judgement steps. Included so you have something to walk.",
    );
    expect(candidates[0].readiness).toBe("needs_binding");
    const sample = candidates[1];
    expect(sample).toMatchObject({
      sample: true,
      automatability: 0.9,
      evidenceStepRatio: 1,
      version: 1,
      goalText:
        'Focus the tracked NetSuite window, wait one second for it to settle, then capture the full visible page text into storage key "netsuite_snapshot" and save it as an artifact named "netsuite_snapshot".',
      rationale:
        'A deliberately trivial starter: "NetSuite" is the system your documents mention most (4 mentions). Walking it once proves the whole loop — bind, walk, test, schedule — in minutes.',
      surfaces: [
        { id: "surf_netsuite", label: "The NetSuite window", kind: "window", systemEntityId: "ent_system_netsuite" },
      ],
    });
    expect(sample.evidence).toHaveLength(2);
    expect(sample.sourceProcessId).toBeUndefined();
    expect(sample.suggestedCadence).toBeUndefined();
    expect(withoutCandidate).toEqual([
      { processId: "proc_one_step_chore", name: "One-step chore", score: 0.3, reason: "no automatable steps" },
    ]);
  });

  it("fills up to three with the best remaining processes of two or more steps, by tier and then score", () => {
    const model = orgState({
      processes: [
        orgProcess("Strong", { automatability: 0.8 }),
        orgProcess("Weak primary", { automatability: 0.2, automatabilityReason: "" }),
        orgProcess("Weak chat", { automatability: 0.4, sourcing: "conversation", automatabilityReason: "chat only" }),
        orgProcess("Better primary", { automatability: 0.35 }),
        orgProcess("Single step", { automatability: 0.44, steps: steps(["Only"]) }),
      ],
    });
    const { candidates, withoutCandidate } = generateCandidates(model, "corpus1", countingMint());

    expect(candidates.map((c) => c.title)).toEqual(["Strong", "Better primary", "Weak primary"]);
    expect(candidates[2].note).toBe(
      "Below the automatability threshold (20%): weak signals. Included so you have something to walk.",
    );
    expect(withoutCandidate.map((p) => [p.name, p.reason])).toEqual([
      ["Weak chat", "chat only"],
      ["Single step", "no automatable steps"],
    ]);
  });

  it("orders by source tier, then confidence times automatability; the sample last, over the best-sourced system", () => {
    const model = orgState({
      processes: [
        orgProcess("Chat high", { sourcing: "conversation", confidence: "high", automatability: 1 }),
        orgProcess("Primary high", { confidence: "high", automatability: 0.5 }),
        orgProcess("Primary medium", { confidence: "medium", automatability: 0.9 }),
        orgProcess("Supporting", { sourcing: "supporting", confidence: "high", automatability: 1 }),
      ],
      entities: [
        systemEntity("Chatty", { sourcing: "conversation", mentions: 10 }),
        systemEntity("Quiet", { mentions: 2 }),
        systemEntity("Known", { mentions: 5 }),
      ],
    });
    const titles = generateCandidates(model, "c", countingMint()).candidates.map((c) => c.title);
    expect(titles).toEqual([
      "Primary medium",
      "Primary high",
      "Chat high",
      "Supporting",
      "Sample: capture the current state of Known",
    ]);
  });

  it("records where a candidate came from, with an evidence hash that ignores the order of the evidence", () => {
    const evidence = [quote("d1", "first"), quote("d2", "second")];
    const model = orgState({ orgVersion: 7 });
    const forward = candidateFromProcess(orgProcess("P", { evidence }), model, "hash9", countingMint(42));
    const reversed = candidateFromProcess(
      orgProcess("P", { evidence: [...evidence].reverse() }),
      model,
      "h",
      countingMint(),
    );
    expect(forward.id).toBe("cand_42_0000001");
    expect(forward.generatedFrom).toEqual({
      corpusHash: "hash9",
      orgVersion: 7,
      evidenceHash: contentHash(["d1:first", "d2:second"]),
    });
    expect(reversed.generatedFrom.evidenceHash).toBe(forward.generatedFrom.evidenceHash);
    const many = Array.from({ length: 9 }, (_, i) => quote("d1", `q${i}`));
    expect(candidateFromProcess(orgProcess("P", { evidence: many }), model, "", countingMint()).evidence).toHaveLength(
      6,
    );
  });
});

describe("surfacesForProcess", () => {
  const netsuite = systemEntity("NetSuite", {
    dwmLinks: {
      programIds: ["prog_netsuite_desktop"],
      siteOrigins: ["https://acme.app.netsuite.com"],
      locationIds: [],
    },
  });
  const excel = systemEntity("Excel", {
    dwmLinks: { programIds: ["prog_microsoft_excel"], siteOrigins: [], locationIds: [] },
  });
  const portal = systemEntity("Portal", {
    dwmLinks: { programIds: [], siteOrigins: ["http://portal.acme.test"], locationIds: [] },
  });
  const salesforce = systemEntity("Salesforce", { aliases: ["SFDC"] });
  const entities = [netsuite, excel, portal, salesforce];

  it.each([
    [
      "a step's entity id, named by the entity, with site and program as hint",
      { steps: steps(["Post"], { systemEntityId: "ent_system_netsuite", systemName: "netsuite erp" }) },
      [
        {
          id: "surf_netsuite",
          label: "The NetSuite window",
          kind: "url",
          hint: "acme.app.netsuite.com · netsuite desktop",
        },
      ],
    ],
    [
      "a program only, and a site only",
      { systems: ["excel.exe", "Portal"] },
      [
        { id: "surf_excel", label: "The Excel window", kind: "app", hint: "Excel · microsoft excel" },
        { id: "surf_portal", label: "The Portal window", kind: "url", hint: "portal.acme.test" },
      ],
    ],
    [
      "an alias resolves; an unknown system keeps its own name",
      { systems: ["SFDC", "Legacy Portal"] },
      [
        {
          id: "surf_salesforce",
          label: "The Salesforce window",
          kind: "window",
          systemEntityId: "ent_system_salesforce",
        },
        { id: "surf_legacy_portal", label: "The Legacy Portal window", kind: "window" },
      ],
    ],
    [
      "the same system twice is one surface",
      { steps: steps(["a"], { systemName: "Excel" }), systems: ["EXCEL", "excel.exe"] },
      [{ id: "surf_excel", label: "The Excel window" }],
    ],
    [
      "no system gives the main window",
      {},
      [{ id: "surf_main", label: "The main window for this process", kind: "window" }],
    ],
  ] as [string, Partial<OrgProcess>, object[]][])("%s", (_, patch, expected) => {
    const surfaces = surfacesForProcess(orgProcess("P", { steps: steps(["a", "b"]), ...patch }), entities);
    expect(surfaces).toHaveLength(expected.length);
    expected.forEach((surface, i) => expect(surfaces[i]).toMatchObject(surface));
    if (patch.systems?.includes("Legacy Portal")) expect(surfaces[1].systemEntityId).toBeUndefined();
  });

  it("keeps at most four", () => {
    const surfaces = surfacesForProcess(orgProcess("P", { systems: ["A1", "B2", "C3", "D4", "E5"] }), []);
    expect(surfaces.map((s) => s.id)).toEqual(["surf_a1", "surf_b2", "surf_c3", "surf_d4"]);
  });
});

describe("goal text and rationale", () => {
  const entities = [systemEntity("NetSuite"), systemEntity("Excel")];

  it("says purpose, windows, numbered steps with their systems and the first two success criteria, in collapsed space", () => {
    const process = orgProcess("Month-end close", {
      purpose: "  Close the books\n each month. ",
      steps: [
        ...steps(["Export the trial balance from netsuite."], { systemName: "NetSuite" }),
        ...steps(["Paste   it into the\n workbook;"], { systemName: "Excel" }),
        ...steps(["Email the controller"]),
      ],
      successCriteria: ["balances tie", "report sent", "archived"],
    });
    const surfaces = surfacesForProcess(process, entities);
    expect(goalTextForProcess(process, surfaces)).toBe(
      "Close the books each month. Use the tracked windows for NetSuite and Excel. Steps: " +
        "1) Export the trial balance from netsuite; 2) Paste it into the workbook (in Excel); 3) Email the controller. " +
        "Done when: balances tie; report sent.",
    );
  });

  it.each([
    ["the name without purpose, the main window unnamed", { purpose: "" }, "Invoice run. Steps: 1) Open; 2) Send."],
    ["one window", { systems: ["Excel"] }, "Invoice run. Use the tracked window for Excel. Steps: 1) Open; 2) Send."],
    ["no steps", { steps: [] }, "Invoice run."],
  ] as [string, Partial<OrgProcess>, string][])("%s", (_, patch, expected) => {
    const process = orgProcess("Invoice run", { steps: steps(["Open.", "Send"]), ...patch });
    expect(goalTextForProcess(process, surfacesForProcess(process, entities))).toBe(expected);
  });

  const documents = ["a", "b", "c", "d"].map((id) => tailorDocument(id, { name: `${id}.md` }));
  it.each([
    [
      "one document, a weekly task, inferred and unquoted steps not counted",
      {
        cadence: "weekly",
        evidence: [quote("a"), quote("a")],
        steps: [
          ...steps(["one", "two"]),
          ...steps(["guess"], { inferred: true }),
          ...steps(["bare"], { evidence: [] }),
        ],
      },
      'Because "a.md" describes "Invoice run" as a weekly task, with 2 of 4 steps quoted verbatim.',
    ],
    [
      "at most three names; no cadence phrase for ad hoc work",
      { cadence: "ad_hoc", evidence: ["a", "b", "a", "c", "d"].map((id) => quote(id)) },
      'Because "a.md", "b.md" and "c.md" describe "Invoice run", with 2 of 2 steps quoted verbatim.',
    ],
    [
      "unknown documents",
      { evidence: [quote("gone")] },
      'Because your documents describe "Invoice run", with 2 of 2 steps quoted verbatim.',
    ],
  ] as [string, Partial<OrgProcess>, string][])("rationale: %s", (_, patch, expected) => {
    expect(rationaleForProcess(orgProcess("Invoice run", patch), documents)).toBe(expected);
  });
});
