// What a model id says about where the model runs: its provider, the provider's label, and whether
// it stays on this machine (the in-browser engine, or the runtime in its local disposition).

import { providerForModel } from "./llmService";
import { PROVIDER_LABELS, type ProviderId } from "./modelCatalogue";
import { parseRuntimeModelId } from "./runtimeModes";

export interface ModelClass {
  provider: ProviderId | null;
  label: string;
  isLocal: boolean;
}

export function classifyModelId(modelId: string): ModelClass {
  const provider = providerForModel(modelId);
  const isLocal =
    provider === "webllm" || (provider === "corvanthe" && parseRuntimeModelId(modelId)?.disposition === "local");
  return { provider, label: provider ? PROVIDER_LABELS[provider] : modelId, isLocal };
}
