// A synthesis rebuilds every contradiction, ids included; the user's decisions must outlive it. A
// rebuilt contradiction takes over the resolution of the one between the same two documents on the
// same process and field while both sides say what they said when it was resolved: the same values
// on the same quotes. Once either differs, that question is open again and says why; a pair never
// resolved is left as it is, whatever was decided for other pairs of its process.

import type { Evidence, OrgContradiction, OrgProcess } from "./orgModelTypes";

export const NEW_EVIDENCE_NOTE = "New evidence since you resolved this.";

type Side = OrgContradiction["a"];

/** The question a contradiction asks: its process and field between its two documents, in either order. */
const pairOf = (c: OrgContradiction) => JSON.stringify([c.processId, c.field, [c.a.documentId, c.b.documentId].sort()]);

const quoteKey = (e: Evidence) => JSON.stringify([e.documentId, e.quote]);

const sideKey = (side: Side) =>
  JSON.stringify([side.documentId, side.value, [...new Set(side.evidence.map(quoteKey))].sort()]);

/** What both sides say: document, value and quotes, side order and offsets aside. */
const statementOf = (c: OrgContradiction) => JSON.stringify([sideKey(c.a), sideKey(c.b)].sort());

export interface CarriedResolutions {
  contradictions: OrgContradiction[];
  /** Ids of rebuilt contradictions that were resolved before and are open again on new evidence. */
  reopened: string[];
}

export function carryResolutions(
  previous: readonly OrgContradiction[],
  rebuilt: readonly OrgContradiction[],
): CarriedResolutions {
  const resolvedByPair = new Map<string, OrgContradiction[]>();
  for (const c of previous) {
    if (!c.resolvedWith) continue;
    const list = resolvedByPair.get(pairOf(c)) ?? [];
    list.push(c);
    resolvedByPair.set(pairOf(c), list);
  }
  const reopened: string[] = [];
  const contradictions = rebuilt.map((c) => {
    const earlier = resolvedByPair.get(pairOf(c));
    if (!earlier) return c;
    const statement = statementOf(c);
    const same = earlier.find((e) => statementOf(e) === statement);
    const chosen = same?.resolvedWith ? same[same.resolvedWith] : undefined;
    // The side is found by its document: a rebuild may list the two documents the other way round.
    const side: OrgContradiction["resolvedWith"] = !chosen
      ? undefined
      : c.a.documentId === chosen.documentId && c.a.value === chosen.value
        ? "a"
        : c.b.documentId === chosen.documentId && c.b.value === chosen.value
          ? "b"
          : undefined;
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
