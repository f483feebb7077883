import { describe, expect, it } from "vitest";
import { NEW_EVIDENCE_NOTE, carryResolutions } from "./contradictionResolutions";
import type { OrgContradiction } from "./orgModelTypes";

const side = (documentId: string, value: string, quote = `${documentId} says ${value}`) => ({
  documentId,
  value,
  evidence: [{ documentId, quote, charOffset: 3 }],
});

const contradiction = (id: string, a = side("d1", "weekly"), b = side("d2", "monthly")): OrgContradiction => ({
  id,
  processId: "proc_close",
  field: "cadence",
  a,
  b,
});

const resolved: OrgContradiction = { ...contradiction("ctr_old"), resolvedWith: "a", resolvedAt: 42 };

describe("carryResolutions", () => {
  it.each<[string, OrgContradiction, Partial<OrgContradiction>, boolean]>([
    ["the same quotes under a new id", contradiction("ctr_new"), { resolvedWith: "a", resolvedAt: 42 }, false],
    [
      "the same quotes, sides listed the other way round",
      contradiction("ctr_new", side("d2", "monthly"), side("d1", "weekly")),
      { resolvedWith: "b", resolvedAt: 42 },
      false,
    ],
    [
      "the same quotes at other offsets",
      contradiction("ctr_new", {
        ...side("d1", "weekly"),
        evidence: [{ documentId: "d1", quote: "d1 says weekly", charOffset: 90 }],
      }),
      { resolvedWith: "a", resolvedAt: 42 },
      false,
    ],
    [
      "a new quote on one side",
      contradiction("ctr_new", side("d1", "weekly"), side("d2", "monthly", "d2 now says monthly")),
      {},
      true,
    ],
    // A cadence's quote is the process's title line, so a changed value may come on the same quote.
    [
      "a side's value changed on the same quote",
      contradiction("ctr_new", side("d1", "daily", "d1 says weekly"), side("d2", "monthly")),
      {},
      true,
    ],
    [
      "the other side's value changed on the same quote",
      contradiction("ctr_new", side("d1", "weekly"), side("d2", "yearly", "d2 says monthly")),
      {},
      true,
    ],
    ["another field", { ...contradiction("ctr_new"), field: "steps" }, {}, false],
    // Another pair of the same process and field was never resolved: it is neither resolved nor reopened.
    [
      "another pair of the same process and field",
      contradiction("ctr_new", side("d1", "weekly"), side("d3", "monthly")),
      {},
      false,
    ],
    [
      "another pair whose values match the resolved one",
      contradiction("ctr_new", side("d3", "weekly", "d1 says weekly"), side("d2", "monthly")),
      {},
      false,
    ],
  ])("%s", (_name, rebuilt, resolution, reopened) => {
    const carried = carryResolutions([resolved], [rebuilt]);
    expect(carried.contradictions).toEqual([{ ...rebuilt, ...resolution }]);
    expect(carried.reopened).toEqual(reopened ? ["ctr_new"] : []);
  });

  it("marks only the pair that was resolved, among others of its process and field", () => {
    const other = contradiction("ctr_other", side("d1", "weekly"), side("d3", "each month"));
    const changed = contradiction("ctr_changed", side("d1", "weekly"), side("d2", "daily", "d2 says monthly"));
    const carried = carryResolutions(
      [resolved, contradiction("ctr_open", side("d1", "weekly"), side("d3", "each month"))],
      [other, changed],
    );
    expect(carried.contradictions).toEqual([other, changed]);
    expect(carried.reopened).toEqual(["ctr_changed"]);
  });

  it("reopens nothing that was never resolved", () => {
    expect(carryResolutions([contradiction("ctr_old")], [contradiction("ctr_new")]).reopened).toEqual([]);
    expect(NEW_EVIDENCE_NOTE).toBe("New evidence since you resolved this.");
  });
});
