// The words of a candidate: the goal text the plan compiler receives and the rationale the
// card shows, both built from the process and its evidence.

import type { OrgProcess, ProcessStep, TailorDocument } from "../orgModel/orgModelTypes";
import { isMainSurface, surfaceName } from "./candidateSurfaces";
import type { CandidateSurface } from "./candidateTypes";

const collapse = (text: string) => text.replace(/\s+/g, " ").trim();
const withoutFinal = (text: string, characters: string) =>
  characters.includes(text.slice(-1)) ? text.slice(0, -1) : text;

/** Names joined with ", " and " and " before the last. */
export function joinNames(names: readonly string[]): string {
  if (names.length <= 1) return names.join("");
  return `${names.slice(0, -1).join(", ")} and ${names[names.length - 1]}`;
}

function stepText(step: ProcessStep, number: number): string {
  const description = withoutFinal(collapse(step.description), ".;");
  const system = step.systemName?.trim();
  const named = system && description.toLowerCase().includes(system.toLowerCase());
  return `${number}) ${description}${system && !named ? ` (in ${system})` : ""}`;
}

export function goalTextForProcess(process: OrgProcess, surfaces: readonly CandidateSurface[]): string {
  const purpose = withoutFinal(process.purpose.trim(), ".");
  const parts = [`${purpose || process.name}.`];
  const windows = surfaces.filter((surface) => !isMainSurface(surface)).map(surfaceName);
  if (windows.length > 0)
    parts.push(`Use the tracked ${windows.length === 1 ? "window" : "windows"} for ${windows.join(" and ")}.`);
  if (process.steps.length > 0)
    parts.push(`Steps: ${process.steps.map((step, i) => stepText(step, i + 1)).join("; ")}.`);
  const criteria = process.successCriteria.slice(0, 2);
  if (criteria.length > 0) parts.push(`Done when: ${criteria.join("; ")}.`);
  return collapse(parts.join(" "));
}

/** A step counts as quoted when it is not inferred and carries evidence. */
export const isQuotedStep = (step: ProcessStep) => !step.inferred && step.evidence.length > 0;

export function evidenceStepRatio(process: Pick<OrgProcess, "steps">): number {
  if (process.steps.length === 0) return 0;
  return process.steps.filter(isQuotedStep).length / process.steps.length;
}

export function rationaleForProcess(process: OrgProcess, documents: readonly TailorDocument[]): string {
  const names: string[] = [];
  for (const evidence of process.evidence) {
    const name = documents.find((document) => document.id === evidence.documentId)?.name;
    if (name !== undefined && !names.includes(name)) names.push(name);
    if (names.length === 3) break;
  }
  const sources = names.length > 0 ? joinNames(names.map((name) => `"${name}"`)) : "your documents";
  const verb = names.length === 1 ? "describes" : "describe";
  const cadence = process.cadence !== undefined && process.cadence !== "ad_hoc" ? ` as a ${process.cadence} task` : "";
  const quoted = process.steps.filter(isQuotedStep).length;
  return (
    `Because ${sources} ${verb} "${process.name}"${cadence}, with ${quoted} of ${process.steps.length} ` +
    "steps quoted verbatim."
  );
}
