// What synthesis keeps of one document: entities and processes found in it, each with the
// verbatim quote it came from. Stored as JSON beside the document's text in the corpus.

import type { Cadence, EntityKind } from "../orgModel/orgModelTypes";

export interface ExtractedEntity {
  kind: EntityKind;
  name: string;
  aliases?: string[];
  summary?: string;
  quote: string;
  charOffset?: number;
  inferred?: boolean;
}

export interface ExtractedStep {
  description: string;
  systemName?: string;
  expectedOutcome?: string;
  quote?: string;
  charOffset?: number;
}

export interface ExtractedProcess {
  name: string;
  purpose: string;
  trigger: string;
  cadence?: Cadence;
  steps: ExtractedStep[];
  inputs: string[];
  outputs: string[];
  systems: string[];
  owners: string[];
  successCriteria: string[];
  risks: string[];
  quote: string;
  charOffset?: number;
  inferred: boolean;
}

export interface DocumentExtract {
  documentId: string;
  hash: string;
  level: "prepass" | "mapped";
  entities: ExtractedEntity[];
  processes: ExtractedProcess[];
  mappedBy?: string;
  createdAt: number;
}

/** The corpus key of a document's extract. */
export const extractKeyOf = (documentId: string) => `doc_${documentId}.extract.json`;
