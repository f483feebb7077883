// How analysis names what it found, and which documents it reads first.

import { type OrgProcess, type TailorDocument, isActiveDocument } from "../orgModel/orgModelTypes";
import { sourceTierOf, tierRank } from "../orgModel/sourceTiers";

export const MAX_FINDINGS = 12;

const SOURCING_NOTE: Partial<Record<OrgProcess["sourcing"], string>> = {
  supporting: "from run artifacts",
  conversation: "from chat history",
};

export function findingLine(process: Pick<OrgProcess, "name" | "steps" | "cadence" | "sourcing">): string {
  const count = process.steps.length;
  const parts = [process.name, `${count} ${count === 1 ? "step" : "steps"}`];
  if (process.cadence !== undefined && process.cadence !== "ad_hoc") parts.push(process.cadence);
  const sourcing = SOURCING_NOTE[process.sourcing];
  if (sourcing) parts.push(sourcing);
  return parts.join(" · ");
}

/** Documents with text that count for synthesis, primary sources first, then the longest texts. */
export function orderBySourcePriority(documents: readonly TailorDocument[]): TailorDocument[] {
  return documents
    .filter((document) => isActiveDocument(document) && (document.extraction?.chars ?? 0) > 0)
    .sort(
      (a, b) =>
        tierRank(sourceTierOf(a.sourceKind)) - tierRank(sourceTierOf(b.sourceKind)) ||
        (b.extraction?.chars ?? 0) - (a.extraction?.chars ?? 0),
    );
}

/** New findings in front of the old, at most 12, without repeats. */
export const frontFindings = (fresh: readonly string[], old: readonly string[]) =>
  [...new Set([...fresh, ...old])].slice(0, MAX_FINDINGS);
