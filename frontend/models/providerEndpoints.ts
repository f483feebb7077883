// Hosts of the cloud providers: build-time constants. Services take them as a dependency so that
// tests point every provider at the loopback fixture.

export interface ProviderEndpoints {
  google: string;
  anthropic: string;
  openai: string;
  openRouter: string;
  openCodeGo: string;
  /** The product's public project page, sent to OpenRouter as the referrer. */
  projectPage: string;
}

export const PROVIDER_ENDPOINTS: ProviderEndpoints = {
  google: "https://generativelanguage.googleapis.com",
  anthropic: "https://api.anthropic.com",
  openai: "https://api.openai.com",
  openRouter: "https://openrouter.ai",
  openCodeGo: "https://opencode.ai",
  projectPage: "https://corvanthe.ai/halyx",
};

export const anthropicBase = (e: ProviderEndpoints) => `${e.anthropic}/v1`;
export const openAiBase = (e: ProviderEndpoints) => `${e.openai}/v1`;
export const openRouterBase = (e: ProviderEndpoints) => `${e.openRouter}/api/v1`;
export const openCodeGoBase = (e: ProviderEndpoints) => `${e.openCodeGo}/zen/go/v1`;
