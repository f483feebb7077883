// The reduction's input as the text the worker reads. The page writes it on its own thread at
// every synthesis, and a corpus of thousands of documents makes it megabytes: each extract's text
// is written once and kept while its extract lives (extracts are never changed once made, a new
// version of a document's is a new object), and of documents and earlier findings only what the
// reduction reads goes.

import type { DocumentExtract } from "./documentExtract";
import type { PreviousEntity, PreviousProcess, ReduceInput, ReducedDocument } from "./reduce";

const extractTexts = new WeakMap<DocumentExtract, string>();

function extractText(extract: DocumentExtract): string {
  let text = extractTexts.get(extract);
  if (text === undefined) extractTexts.set(extract, (text = JSON.stringify(extract)));
  return text;
}

const documentOf = ({ id, status, sourceKind, hash }: ReducedDocument): ReducedDocument => ({
  id,
  status,
  sourceKind,
  hash,
});
const entityOf = ({ id, kind, name, firstSeenAt }: PreviousEntity): PreviousEntity => ({ id, kind, name, firstSeenAt });
const processOf = ({ id, name }: PreviousProcess): PreviousProcess => ({ id, name });

/** The input as JSON, read back by `JSON.parse` into what the reduction needs of it. */
export function reduceInputJson(input: ReduceInput): string {
  const { extracts, documents, previousEntities, previousProcesses, ...rest } = input;
  const others = JSON.stringify({
    ...rest,
    documents: documents.map(documentOf),
    previousEntities: previousEntities.map(entityOf),
    previousProcesses: previousProcesses.map(processOf),
  });
  return `{"extracts":[${extracts.map(extractText).join(",")}],${others.slice(1)}`;
}
