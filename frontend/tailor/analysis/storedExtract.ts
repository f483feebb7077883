// A document's extract as read back from the corpus: a file that was edited or cut short must
// not reach the reduction, so only well-formed items of an extract for the same hash are kept.

import { ENTITY_KINDS } from "../orgModel/orgModelTypes";
import type { DocumentExtract, ExtractedEntity, ExtractedProcess, ExtractedStep } from "../synthesis/documentExtract";

const CADENCES: readonly unknown[] = ["daily", "weekly", "monthly", "quarterly", "ad_hoc", "event"];

type Loose = Record<string, unknown>;
const isObject = (value: unknown): value is Loose =>
  value !== null && typeof value === "object" && !Array.isArray(value);
const isText = (value: unknown): value is string => typeof value === "string";
const texts = (value: unknown): string[] => (Array.isArray(value) ? value.filter(isText) : []);

function entityOf(value: unknown): ExtractedEntity | null {
  if (!isObject(value) || !isText(value.name) || !isText(value.quote)) return null;
  if (!(ENTITY_KINDS as readonly unknown[]).includes(value.kind)) return null;
  const entity: ExtractedEntity = { kind: value.kind as ExtractedEntity["kind"], name: value.name, quote: value.quote };
  entity.aliases = texts(value.aliases);
  if (isText(value.summary)) entity.summary = value.summary;
  if (typeof value.charOffset === "number") entity.charOffset = value.charOffset;
  if (value.inferred === true) entity.inferred = true;
  return entity;
}

function stepOf(value: unknown): ExtractedStep | null {
  if (!isObject(value) || !isText(value.description)) return null;
  const step: ExtractedStep = { description: value.description };
  if (isText(value.systemName)) step.systemName = value.systemName;
  if (isText(value.expectedOutcome)) step.expectedOutcome = value.expectedOutcome;
  if (isText(value.quote)) step.quote = value.quote;
  if (typeof value.charOffset === "number") step.charOffset = value.charOffset;
  return step;
}

function processOf(value: unknown): ExtractedProcess | null {
  if (!isObject(value) || !isText(value.name) || !Array.isArray(value.steps)) return null;
  const steps = value.steps.map(stepOf).filter((step): step is ExtractedStep => step !== null);
  return {
    name: value.name,
    ...(CADENCES.includes(value.cadence as string) ? { cadence: value.cadence as ExtractedProcess["cadence"] } : {}),
    ...(typeof value.charOffset === "number" ? { charOffset: value.charOffset } : {}),
    purpose: isText(value.purpose) ? value.purpose : "",
    trigger: isText(value.trigger) ? value.trigger : "",
    quote: isText(value.quote) ? value.quote : "",
    inferred: value.inferred === true,
    steps,
    inputs: texts(value.inputs),
    outputs: texts(value.outputs),
    systems: texts(value.systems),
    owners: texts(value.owners),
    successCriteria: texts(value.successCriteria),
    risks: texts(value.risks),
  };
}

/** The stored extract when its JSON parses and carries the document's hash; null otherwise. */
export function readStoredExtract(text: string | null, documentId: string, hash: string): DocumentExtract | null {
  if (text === null) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (!isObject(value) || value.hash !== hash) return null;
  if (!Array.isArray(value.entities) || !Array.isArray(value.processes)) return null;
  return {
    documentId,
    hash,
    level: value.level === "mapped" ? "mapped" : "prepass",
    entities: value.entities.map(entityOf).filter((e): e is ExtractedEntity => e !== null),
    processes: value.processes.map(processOf).filter((p): p is ExtractedProcess => p !== null),
    ...(isText(value.mappedBy) ? { mappedBy: value.mappedBy } : {}),
    createdAt: typeof value.createdAt === "number" ? value.createdAt : 0,
  };
}
