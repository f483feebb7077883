// The model service of the integration suites: every task routed to one OpenAI-compatible
// provider fixture, and every call taken through the shell's native provider fetch (the page's own
// fetch, Gemini and the local engine refuse), as the app in the shell does.

import { type TimerApi, systemClock } from "../common/clock";
import { LLMService } from "../models/llmService";
import { LlmUsage } from "../models/llmUsage";
import { ProviderFetcher } from "../models/providerFetch";
import type { AppSettings } from "../settings/settingsRecord";
import { invoke, isDesktopShellRuntime } from "../shell/native";

const notHere = (what: string) => () => Promise.reject(new Error(`${what} is not used here`));

/** Routes planning, vision and reasoning to the fixture's "scripted" model at `baseUrl` ("…/v1"). */
export function routeModelsTo(settings: AppSettings, baseUrl: string): AppSettings {
  settings.openAiCompatible = { label: "Scripted", baseUrl, models: ["scripted"] };
  settings.modelRouting = {
    planning: "compat/scripted",
    vision: "compat/scripted",
    reasoning: "compat/scripted",
    override: null,
  };
  return settings;
}

export function nativeRouteLlm(settings: AppSettings, timers: TimerApi): LLMService {
  return new LLMService({
    settings: { getSettings: () => settings },
    fetch: notHere("the page's fetch"),
    providerFetch: new ProviderFetcher({
      invoke: (cmd, args) => invoke(cmd, args),
      isShell: isDesktopShellRuntime,
      fetch: notHere("the page's fetch"),
    }).fetch,
    createGeminiClient: notHere("Gemini"),
    localEngine: { isAvailable: () => false, generate: notHere("the local engine") },
    classAvailability: () => undefined,
    usage: new LlmUsage({ storage: null, now: systemClock.now, timers }),
    sleep: async () => {},
  });
}

/** A fixture reply of the chat-completions route whose message is `content` as JSON. */
export function chatCompletion(content: unknown) {
  return {
    status: 200,
    body: {
      id: "c1",
      object: "chat.completion",
      model: "scripted",
      choices: [{ index: 0, message: { role: "assistant", content: JSON.stringify(content) }, finish_reason: "stop" }],
    },
  };
}
