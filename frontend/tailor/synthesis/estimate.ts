// What a synthesis would cost: the documents, characters and chunks to map, and the tokens.

import { classifyModelId } from "../../models/modelClass";
import type { ProviderId } from "../../models/modelCatalogue";
import { type TailorCollection, type TailorDocument, isActiveDocument } from "../orgModel/orgModelTypes";

const CHARS_PER_CHUNK = 5800;
/** Per chunk: (6000 characters of text + 2600 of prompt) / 4, and 700 answered. */
const TOKENS_PER_CHUNK = 2850;

export interface SynthesisEstimate {
  documents: number;
  chars: number;
  chunks: number;
  calls: number;
  estimatedTokens: number;
  provider: ProviderId | null;
  model: string;
  isLocalModel: boolean;
  localOnlyExcluded: number;
  alreadyMapped: number;
  overBudget: boolean;
  budgetTokens: number;
}

export function estimateSynthesis(
  documents: readonly TailorDocument[],
  collections: readonly TailorCollection[],
  modelId: string,
  budgetTokens: number,
  options: { changedOnly?: boolean } = {},
): SynthesisEstimate {
  const model = classifyModelId(modelId);
  const localOnly = new Set(collections.filter((c) => c.localOnly === true).map((c) => c.id));
  let counted = 0;
  let chars = 0;
  let chunks = 0;
  let alreadyMapped = 0;
  let localOnlyExcluded = 0;
  for (const document of documents) {
    const length = document.extraction?.chars ?? 0;
    if (!isActiveDocument(document) || !(length > 0)) continue;
    counted += 1;
    if (document.mappedHash !== undefined && document.mappedHash === document.hash) {
      alreadyMapped += 1;
      if (options.changedOnly !== false) continue;
    }
    if (localOnly.has(document.collectionId) && !model.isLocal) {
      localOnlyExcluded += 1;
      continue;
    }
    chars += length;
    chunks += Math.max(1, Math.ceil(length / CHARS_PER_CHUNK));
  }
  const estimatedTokens = Math.round(chunks * TOKENS_PER_CHUNK);
  return {
    documents: counted,
    chars,
    chunks,
    calls: chunks,
    estimatedTokens,
    provider: model.provider,
    model: modelId,
    isLocalModel: model.isLocal,
    localOnlyExcluded,
    alreadyMapped,
    overBudget: estimatedTokens > budgetTokens,
    budgetTokens,
  };
}
