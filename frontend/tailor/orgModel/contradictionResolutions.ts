// A synthesis rebuilds every contradiction, ids included; the user's decisions must outlive it. A
// rebuilt contradiction takes over the resolution of the one with the same process and field
// while the evidence both sides quote is the same as when it was resolved; once it differs, the
// question is open again and says why.

import type { Evidence, OrgContradiction, OrgProcess } from "./orgModelTypes";

export const NEW_EVIDENCE_NOTE = "New evidence since you resolved this.";

const keyOf = (c: Pick<OrgContradiction, "processId" | "field">) => JSON.stringify([c.processId, c.field]);

const quoteKey = (e: Evidence) => JSON.stringify([e.documentId, e.quote]);

/** The quotes of both sides as one set: document id and quote, order and offsets aside. */
function evidenceSet(c: OrgContradiction): string {
  const quotes = new Set([...c.a.evidence, ...c.b.evidence].map(quoteKey));
  return JSON.stringify([...quotes].sort());
}

export interface CarriedResolutions {
  contradictions: OrgContradiction[];
  /** Ids of rebuilt contradictions that were resolved before and are open again on new evidence. */
  reopened: string[];
}

export function carryResolutions(
  previous: readonly OrgContradiction[],
  rebuilt: readonly OrgContradiction[],
): CarriedResolutions {
  const resolvedByKey = new Map<string, OrgContradiction[]>();
  for (const c of previous) {
    if (!c.resolvedWith) continue;
    const list = resolvedByKey.get(keyOf(c)) ?? [];
    list.push(c);
    resolvedByKey.set(keyOf(c), list);
  }
  const reopened: string[] = [];
  const contradictions = rebuilt.map((c) => {
    const earlier = resolvedByKey.get(keyOf(c));
    if (!earlier) return c;
    const quotes = evidenceSet(c);
    const same = earlier.find((e) => evidenceSet(e) === quotes);
    const value = same?.resolvedWith ? same[same.resolvedWith].value : undefined;
    // The side is found by its value: a rebuild may list the two documents the other way round.
    const side: OrgContradiction["resolvedWith"] =
      value === undefined ? undefined : c.a.value === value ? "a" : c.b.value === value ? "b" : undefined;
    if (!same || !side) {
      reopened.push(c.id);
      return c;
    }
    return { ...c, resolvedWith: side, ...(same.resolvedAt === undefined ? {} : { resolvedAt: same.resolvedAt }) };
  });
  return { contradictions, reopened };
}

/** A resolved cadence or trigger stands on its process; a steps contradiction changes nothing else. */
export function applyResolvedValue(processes: OrgProcess[], contradiction: OrgContradiction): void {
  if (!contradiction.resolvedWith) return;
  const process = processes.find((p) => p.id === contradiction.processId);
  if (!process) return;
  const value = contradiction[contradiction.resolvedWith].value;
  if (contradiction.field === "cadence") process.cadence = value as OrgProcess["cadence"];
  else if (contradiction.field === "trigger") process.trigger = value;
}
