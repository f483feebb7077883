import { describe, expect, it } from "vitest";
import type { OrgModelState } from "../orgModel/orgModelTypes";
import { countingMint, orgProcess, orgState, quote, steps, systemEntity } from "./candidate.testkit";
import type { MissionCandidate } from "./candidateTypes";
import { generateCandidates } from "./generateCandidates";
import { capCandidates, reconcileCandidates } from "./reconcileCandidates";

const twoSystems = [systemEntity("NetSuite"), systemEntity("Excel")];
const closeSteps = steps(["Export the ledger", "Fill the workbook"], { systemName: "NetSuite" });

function modelWith(patch: Partial<OrgModelState["processes"][number]> = {}): OrgModelState {
  return orgState({
    entities: twoSystems,
    processes: [
      orgProcess("Month-end close", {
        steps: closeSteps,
        systems: ["NetSuite", "Excel"],
        cadence: "monthly",
        ...patch,
      }),
    ],
  });
}

function regenerate(existing: MissionCandidate[], model: OrgModelState, now = 9000) {
  const { candidates } = generateCandidates(model, model.corpusHash ?? "", countingMint(now));
  return reconcileCandidates(existing, candidates, model);
}

const bound = (candidate: MissionCandidate): MissionCandidate => ({
  ...candidate,
  surfaces: candidate.surfaces.map((s, i) => ({
    ...s,
    boundWindowId: `native_${i + 1}`,
    boundLocationId: `loc_${i}`,
    boundAt: 77,
  })),
  readiness: "ready_to_walk",
});

const first = (model: OrgModelState) => generateCandidates(model, "corpus1", countingMint(1000)).candidates;
const byProcess = (candidates: readonly MissionCandidate[]) => candidates.filter((c) => !c.sample);

describe("reconcileCandidates", () => {
  it("leaves every candidate as it was when nothing changed, refreshing only where it came from", () => {
    const before = first(modelWith()).map(bound);
    const model = { ...modelWith(), orgVersion: 2, corpusHash: "corpus2" };
    const result = regenerate(before, model);
    expect(result).toMatchObject({ added: 0, updated: 0, unchanged: before.length });
    expect(result.candidates).toHaveLength(before.length);
    result.candidates.forEach((candidate, i) => {
      expect({ ...candidate, generatedFrom: null }).toEqual({ ...before[i], generatedFrom: null });
      expect(candidate.generatedFrom).toMatchObject({ corpusHash: "corpus2", orgVersion: 2 });
    });
  });

  it("keeps a walked candidate whose process gained a step and adds version 2 with the change and the old windows", () => {
    const walked: MissionCandidate = { ...bound(byProcess(first(modelWith()))[0]), readiness: "walked", walkedAt: 50 };
    const grown = modelWith({ steps: [...closeSteps, ...steps(["Email the controller"])] });
    const result = regenerate([walked], grown);

    expect(result.candidates[0]).toEqual(walked);
    const next = result.candidates.find((c) => c.version === 2 && !c.sample)!;
    expect(next).toMatchObject({ supersedesId: walked.id, diffNote: "1 step changed", readiness: "ready_to_walk" });
    expect(next.id).not.toBe(walked.id);
    expect(next.surfaces.map((s) => [s.id, s.boundWindowId, s.boundLocationId, s.boundAt])).toEqual(
      walked.surfaces.map((s) => [s.id, s.boundWindowId, s.boundLocationId, s.boundAt]),
    );
    expect(result.supersededPromotions).toEqual([]);
  });

  it("reports a promoted candidate's successor as a superseded promotion, with the cadence change", () => {
    const promoted: MissionCandidate = {
      ...byProcess(first(modelWith()))[0],
      readiness: "promoted",
      promotedAs: "skill",
    };
    const result = regenerate([promoted], modelWith({ cadence: "weekly" }));
    const next = result.candidates.find((c) => c.supersedesId === promoted.id)!;
    expect(next.diffNote).toBe("wording changed; cadence monthly → weekly");
    expect(result.supersededPromotions).toEqual([
      { candidateId: promoted.id, title: "Month-end close", diffNote: "wording changed; cadence monthly → weekly" },
    ]);
    expect(result.candidates[0]).toEqual(promoted);
  });

  it("keeps a dismissed candidate dismissed while its evidence holds, and supersedes it when the evidence changes", () => {
    const dismissed: MissionCandidate = { ...byProcess(first(modelWith()))[0], readiness: "dismissed" };
    const reworded = regenerate([dismissed], modelWith({ purpose: "Close faster" }));
    expect(reworded.candidates.filter((c) => !c.sample)).toEqual([{ ...dismissed, generatedFrom: expect.any(Object) }]);

    const newEvidence = regenerate([dismissed], modelWith({ evidence: [quote("d9", "a new manual")] }));
    const [old, next] = newEvidence.candidates.filter((c) => !c.sample);
    expect(old).toMatchObject({ id: dismissed.id, readiness: "superseded" });
    expect(next).toMatchObject({
      version: 2,
      supersedesId: dismissed.id,
      diffNote: "evidence changed since you dismissed this",
      readiness: "needs_binding",
    });
  });

  it("adds a copy beside a candidate the user edited, with its windows", () => {
    const edited: MissionCandidate = {
      ...bound(byProcess(first(modelWith()))[0]),
      userEdited: true,
      goalText: "Mine.",
    };
    const result = regenerate([edited], modelWith({ purpose: "Close the books" }));
    const [kept, copy] = result.candidates.filter((c) => !c.sample);
    expect(kept).toEqual(edited);
    expect(copy).toMatchObject({
      version: 2,
      supersedesId: edited.id,
      diffNote: "regenerated copy — your edited version is kept",
      readiness: "ready_to_walk",
    });
  });

  it.each([
    { what: "the same corpus", second: modelWith({ purpose: "Close the books" }) },
    {
      what: "a corpus whose process gained a step",
      second: modelWith({ purpose: "Close the books", steps: [...closeSteps, ...steps(["Archive"])] }),
    },
    {
      what: "a corpus that no longer makes a candidate of the process",
      second: modelWith({ purpose: "Close the books", automatability: 0.1, steps: steps(["Export the ledger"]) }),
    },
  ])("keeps the edited candidate through a second regeneration from $what", ({ second }) => {
    const edited: MissionCandidate = {
      ...bound(byProcess(first(modelWith()))[0]),
      userEdited: true,
      goalText: "Mine.",
    };
    const once = regenerate([edited], modelWith({ purpose: "Close the books" }));
    const twice = regenerate(once.candidates, second, 9500);
    const kept = twice.candidates.find((c) => c.id === edited.id)!;
    expect(kept).toEqual(edited);
    const open = byProcess(twice.candidates).filter((c) => c.readiness !== "superseded");
    expect(open.map((c) => c.id)).toContain(edited.id);
    expect(open.filter((c) => !c.userEdited).length).toBeLessThanOrEqual(1);
  });

  it("supersedes an edited candidate once its process left the corpus", () => {
    const edited: MissionCandidate = { ...byProcess(first(modelWith()))[0], userEdited: true, goalText: "Mine." };
    const result = reconcileCandidates([edited], [], orgState());
    expect(result.candidates[0]).toMatchObject({ readiness: "superseded", note: "no longer described by the corpus" });
  });

  it("refreshes an untouched candidate in place: its id, creation time and windows, the next version and a change note", () => {
    const original = byProcess(first(modelWith()))[0];
    const halfBound: MissionCandidate = {
      ...original,
      surfaces: original.surfaces.map((s, i) => (i === 0 ? { ...s, boundWindowId: "native_9" } : s)),
    };
    const grown = modelWith({ steps: [...closeSteps, ...steps(["Archive", "Report"])] });
    const result = regenerate([halfBound], grown);
    const refreshed = result.candidates.find((c) => c.id === original.id)!;
    expect(result).toMatchObject({ added: 1, updated: 1, unchanged: 0 }); // the sample is new
    expect(refreshed).toMatchObject({
      createdAt: original.createdAt,
      version: 2,
      readiness: "needs_binding",
      diffNote: "2 steps changed",
    });
    expect(refreshed.goalText).toContain("4) Report");
    expect(refreshed.surfaces.map((s) => s.boundWindowId)).toEqual(["native_9", undefined]);

    const allBound = regenerate([bound(original)], grown).candidates.find((c) => c.id === original.id)!;
    expect(allBound.readiness).toBe("ready_to_walk");
  });

  it("supersedes open candidates the corpus no longer describes, and leaves walked ones", () => {
    const [open, walked] = [
      byProcess(first(modelWith()))[0],
      { ...byProcess(first(modelWith({ name: "Gone", id: "proc_gone" })))[0], readiness: "walked" as const },
    ];
    const noted = { ...open, id: "cand_noted", sourceProcessId: "proc_other", note: "Below the threshold" };
    const result = reconcileCandidates([open, walked, noted], [], orgState());
    expect(result.candidates.map((c) => [c.readiness, c.note])).toEqual([
      ["superseded", "no longer described by the corpus"],
      ["walked", undefined],
      ["superseded", "Below the threshold"],
    ]);
  });

  it("when full, keeps the new versions it adds and drops superseded candidates first", () => {
    const filler = (i: number, readiness: MissionCandidate["readiness"]): MissionCandidate => ({
      ...byProcess(first(modelWith()))[0],
      id: `cand_fill_${i}`,
      sourceProcessId: `proc_fill_${i}`,
      readiness,
      createdAt: i,
    });
    const existing = [
      ...Array.from({ length: 295 }, (_, i) => filler(i, "walked")),
      ...Array.from({ length: 5 }, (_, i) => filler(295 + i, "superseded")),
    ];
    const walked = {
      ...byProcess(first(modelWith()))[0],
      id: "cand_walked",
      readiness: "walked" as const,
      createdAt: 0,
    };
    const result = regenerate([walked, ...existing.slice(1)], modelWith({ cadence: "weekly" }));
    expect(result.candidates).toHaveLength(300);
    expect(result.candidates.some((c) => c.supersedesId === "cand_walked")).toBe(true);
    expect(result.candidates.some((c) => c.sample)).toBe(true);
    expect(result.candidates.filter((c) => c.readiness === "superseded")).toHaveLength(3);
  });
});

describe("capCandidates", () => {
  const many = (superseded: number) =>
    Array.from(
      { length: 305 },
      (_, i) =>
        ({
          id: `c${i}`,
          createdAt: 1000 - i,
          readiness: i % 30 === 0 && i / 30 < superseded ? "superseded" : "walked",
        }) as MissionCandidate,
    );

  it.each([
    ["10 superseded: the 5 oldest superseded go", 10, ["c270", "c240", "c210", "c180", "c150"]],
    ["none superseded: the 5 oldest go", 0, ["c304", "c303", "c302", "c301", "c300"]],
  ])("%s", (_, superseded, gone) => {
    const kept = capCandidates(many(superseded)).map((c) => c.id);
    expect(kept).toHaveLength(300);
    expect(
      many(superseded)
        .map((c) => c.id)
        .filter((id) => !kept.includes(id)),
    ).toEqual(expect.arrayContaining(gone));
  });
});
