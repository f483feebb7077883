import { GoogleGenAI } from "@google/genai";
import { describe, expect, it, vi } from "vitest";
import { directFetch, useProviderFixture } from "../testing/providerFixtureSession";
import { classifyLlmError, withLlmRetry } from "./llmRetry";
import { LLMService, providerForModel, type GeminiClient, type LlmSettings } from "./llmService";
import { LlmUsage, USAGE_STORAGE_KEY } from "./llmUsage";

const fixture = useProviderFixture();
const direct = directFetch;

function settingsWith(model: string, patch: Partial<LlmSettings> = {}): LlmSettings {
  return {
    apiKeys: {
      google: " g ",
      anthropic: "a",
      openai: "o",
      openCodeGo: "go",
      openRouter: "r",
      corvanthe: "",
      openAiCompatible: "",
    },
    corvantheRuntime: { baseUrl: fixture.url("/v1"), appId: "halyx tests", defaultCredential: "halyx-rt" },
    openAiCompatible: { label: "Lab", baseUrl: fixture.url("/compat"), models: [] },
    modelRouting: { planning: model, vision: model, reasoning: model, override: null },
    ...patch,
  };
}

function service(settings: () => LlmSettings, extra: { sleep?: (ms: number) => Promise<void>; webGpu?: boolean } = {}) {
  const usage = new LlmUsage({
    storage: null,
    now: () => Date.now(),
    timers: { setTimeout: () => 0, clearTimeout: () => {} },
  });
  const generate = vi.fn(async () => "local answer");
  const svc = new LLMService({
    settings: { getSettings: settings },
    fetch: (u, i) => fetch(u, i),
    providerFetch: direct,
    endpoints: {
      google: fixture.origin,
      anthropic: fixture.origin,
      openai: fixture.origin,
      openRouter: fixture.origin,
      openCodeGo: fixture.origin,
      projectPage: "https://corvanthe.ai/halyx",
    },
    createGeminiClient: async (apiKey, baseUrl) =>
      new GoogleGenAI({ apiKey, httpOptions: { baseUrl } }) as unknown as GeminiClient,
    localEngine: { isAvailable: () => extra.webGpu ?? true, generate },
    classAvailability: () => undefined,
    usage,
    sleep: extra.sleep ?? (async () => {}),
    random: () => 0.5,
    warn: () => {},
  });
  return { svc, usage, generate };
}

const SCHEMA = { type: "object", properties: { ok: { type: "boolean" } } };

describe("routing by model id", () => {
  it.each([
    ["claude-unlisted-9", "anthropic"],
    ["o3-mini", "openai"],
    ["vendor/model", "openrouter"],
    ["Compat/My-Model", "openai-compatible"],
    ["corvanthe-deep", "corvanthe"],
    ["opencode-go/unknown", "opencode-go"],
    ["gemini-9", "google"],
    ["webllm/x", "webllm"],
    ["gpt-5.6", "openai"],
    ["mistral-large", null],
  ])("%s → %s", (id, provider) => {
    expect(providerForModel(id)).toBe(provider);
  });

  it("uses the override unless it is blank, and refuses unknown ids", async () => {
    const base = settingsWith("gpt-4o");
    const { svc } = service(() => ({
      ...base,
      modelRouting: { ...base.modelRouting, vision: "claude-sonnet-4-6", override: "   " },
    }));
    await svc.generateContentInternal("p", "vision");
    expect(fixture.requests[0].path).toBe("/v1/messages");
    const { svc: unknown } = service(() => settingsWith("mistral-large"));
    await expect(unknown.generateContent("p", "planning")).rejects.toThrow("Unsupported model: mistral-large");
  });
});

describe("wire shapes", () => {
  it("OpenAI carries response_format and the schema instruction; OpenRouter does not", async () => {
    const { svc } = service(() => settingsWith("gpt-4o"));
    fixture.script("POST /v1/chat/completions", {
      body: { choices: [{ message: { content: '```json\n{"ok":true}\n```' } }] },
    });
    expect(
      await svc.generateContentInternal("plan", "planning", {
        schema: SCHEMA,
        systemInstruction: "sys",
        imageBase64: "data:image/png;base64,QQ==",
      }),
    ).toBe('{"ok":true}');
    const sent = fixture.requests[0];
    expect(sent.headers.authorization).toBe("Bearer o");
    expect(sent.json.response_format).toEqual({ type: "json_object" });
    expect(sent.json.messages[0]).toEqual({ role: "system", content: "sys" });
    expect(sent.json.messages[1].content[0].text).toContain(
      'IMPORTANT: You must respond ONLY with valid JSON matching this schema:\n{\n  "type": "object"',
    );
    expect(sent.json.messages[1].content[1]).toEqual({
      type: "image_url",
      image_url: { url: "data:image/png;base64,QQ==" },
    });

    fixture.reset();
    const { svc: router } = service(() => settingsWith("moonshotai/kimi-k3"));
    fixture.script("POST /api/v1/chat/completions", { body: { choices: [{ message: { content: '{"ok":false}' } }] } });
    await router.generateContentInternal("plan", "planning", { schema: SCHEMA });
    const routed = fixture.requests[0];
    expect(routed.json).not.toHaveProperty("response_format");
    expect(routed.json.reasoning).toEqual({ enabled: true });
    expect(routed.headers).toMatchObject({
      "http-referer": "https://corvanthe.ai/halyx",
      "x-title": "Corvanthe Halyx",
      authorization: "Bearer r",
    });
  });

  it("OpenCode Go uses the Anthropic shape for its Anthropic row and the OpenAI shape otherwise", async () => {
    fixture.script("POST /zen/go/v1/messages", {
      body: { content: [{ type: "text", text: '{"ok":true}' }], stop_reason: "end_turn" },
    });
    const { svc } = service(() => settingsWith("opencode-go/minimax-m2.7"));
    await svc.generateContentInternal("p", "planning", { schema: SCHEMA });
    const sent = fixture.requests[0];
    expect(sent.path).toBe("/zen/go/v1/messages");
    expect(sent.json).toMatchObject({ model: "minimax-m2.7", max_tokens: 32768 });
    expect(sent.headers).toMatchObject({
      "x-api-key": "go",
      "anthropic-version": "2023-06-01",
      "anthropic-dangerous-direct-browser-access": "true",
    });

    fixture.reset();
    const { svc: other } = service(() => settingsWith("opencode-go/not-listed"));
    await other.generateContentInternal("p", "planning", { schema: SCHEMA }).catch(() => undefined);
    expect(fixture.requests[0].path).toBe("/zen/go/v1/chat/completions");
    expect(fixture.requests[0].json).toMatchObject({ model: "not-listed" });
    expect(fixture.requests[0].json).not.toHaveProperty("response_format");
    expect(fixture.requests[0].headers["x-api-key"]).toBe("go");
  });

  it.each([
    ["OpenCode-Go/Foo", "/zen/go/v1/chat/completions", "Foo"],
    ["OPENCODE-GO/glm-5.1", "/zen/go/v1/chat/completions", "glm-5.1"],
    ["COMPAT/My-Model", "/compat/chat/completions", "My-Model"],
  ])("%s reaches its provider without the prefix", async (model, path, onTheWire) => {
    const { svc } = service(() => settingsWith(model));
    await svc.generateContentInternal("p", "planning").catch(() => undefined);
    expect([fixture.requests[0].path, fixture.requests[0].json.model]).toEqual([path, onTheWire]);
  });

  it("Anthropic sends the image block first, the system prompt and the base budget", async () => {
    const { svc } = service(() => settingsWith("claude-opus-4-8"));
    expect(
      await svc.generateContentInternal("p", "vision", {
        systemInstruction: "s",
        imageBase64: "data:image/png;base64,QUJD",
      }),
    ).toBe("fixture reply");
    const sent = fixture.requests[0].json;
    expect(sent).toMatchObject({ model: "claude-opus-4-8", max_tokens: 4096, system: "s" });
    expect(sent.messages[0].content[0]).toEqual({
      type: "image",
      source: { type: "base64", media_type: "image/png", data: "QUJD" },
    });
    fixture.script("POST /v1/messages", { status: 529, body: "overloaded" });
    await expect(svc.generateContentInternal("p", "vision")).rejects.toThrow("Anthropic Error: overloaded");
  });

  it("the compatible server goes through the provider fetch without a key or response format", async () => {
    const { svc } = service(() => settingsWith("compat/My-Model"));
    await svc.generateContentInternal("p", "planning", { schema: SCHEMA }).catch(() => undefined);
    const sent = fixture.requests[0];
    expect(sent.path).toBe("/compat/chat/completions");
    expect(sent.json.model).toBe("My-Model");
    expect(sent.headers.authorization).toBeUndefined();
    expect(sent.json).not.toHaveProperty("response_format");
    const { svc: unset } = service(() => ({
      ...settingsWith("compat/x"),
      openAiCompatible: { label: "", baseUrl: " ", models: [] },
    }));
    await expect(unset.generateContentInternal("p", "planning")).rejects.toThrow(
      'Model "compat/x" uses the OpenAI-compatible endpoint, but no base URL is set.',
    );
  });

  it("the runtime gets the route, the configured credential and the schema label", async () => {
    fixture.script("POST /v1/chat/completions", { body: { choices: [{ message: { content: "not json at all" } }] } });
    const { svc } = service(() => settingsWith("corvanthe/deep"));
    await expect(svc.generateContentInternal("p", "planning", { schema: SCHEMA })).rejects.toThrow(
      "Could not parse JSON (corvanthe+deep+schema). Preview: not json at all",
    );
    const sent = fixture.requests[0];
    expect(sent.headers).toMatchObject({
      authorization: "Bearer halyx-rt",
      "corvanthe-mode": "deep",
      "corvanthe-app": "halyx-tests",
    });
    const { svc: image } = service(() => settingsWith("corvanthe/image"));
    await expect(image.generateContentInternal("p", "vision")).rejects.toThrow(
      'Corvanthe mode "corvanthe/image" produces image output, not text, so it cannot serve the vision task.',
    );
  });

  it("Gemini goes through the client library with the key in a header", async () => {
    fixture.script("POST /v1beta/models/gemini-2.5-flash:generateContent", {
      body: { candidates: [{ content: { role: "model", parts: [{ text: '{"ok":true}' }] } }] },
    });
    const { svc } = service(() => settingsWith("gemini-2.5-flash"));
    expect(
      await svc.generateContentInternal("p", "reasoning", { schema: SCHEMA, useSearch: true, imageBase64: "QUJD" }),
    ).toBe('{"ok":true}');
    const sent = fixture.requests[0];
    expect(sent.headers["x-goog-api-key"]).toBe("g");
    expect(sent.query).toEqual({});
    expect(sent.json.contents[0].parts[0]).toEqual({ inlineData: { data: "QUJD", mimeType: "image/png" } });
    expect(sent.json.generationConfig).toMatchObject({ responseMimeType: "application/json" });
    expect(sent.json.tools).toEqual([{ googleSearch: {} }]);
  });

  it("an empty answer with reasoning fails with the reasoning text", async () => {
    fixture.script("POST /v1/chat/completions", {
      body: { choices: [{ message: { content: "", reasoning_content: "thinking…" }, finish_reason: "length" }] },
    });
    const { svc } = service(() => settingsWith("gpt-5"));
    await expect(svc.generateContentInternal("p", "planning")).rejects.toThrow(
      'OpenAI: model "gpt-5" spent its whole output budget reasoning and returned no answer (finish_reason: length).',
    );
  });

  it.each([
    ["claude-opus-4-8", "Anthropic API key is missing. Please configure it in Settings.", "anthropic"],
    ["gpt-4o", "OpenAI API key is missing. Please configure it in Settings.", "openai"],
    ["gemini-2.5-flash", "Google API key is missing. Please configure it in Settings.", "google"],
    ["vendor/model", "OpenRouter API key is missing. Please configure it in Settings.", "openRouter"],
    ["opencode-go/glm-5.1", "OpenCode Go API key is missing. Please configure it in Settings.", "openCodeGo"],
  ] as const)("%s without a key", async (model, message, key) => {
    const base = settingsWith(model);
    const { svc } = service(() => ({ ...base, apiKeys: { ...base.apiKeys, [key]: "  " } }));
    await expect(svc.generateContentInternal("p", "planning")).rejects.toThrow(message);
    expect(fixture.requests).toHaveLength(0);
  });
});

describe("local engine", () => {
  it("refuses vision, search and long input before generating", async () => {
    const { svc, generate } = service(() => settingsWith("webllm/Qwen2.5-3B-Instruct-q4f16_1-MLC"));
    await expect(svc.generateContentInternal("p", "vision")).rejects.toThrow(
      'Local model "Qwen2.5 3B (Local)" can\'t run this task. This is a vision task',
    );
    await expect(svc.generateContentInternal("p", "reasoning", { useSearch: true })).rejects.toThrow(
      "web-search grounding",
    );
    await expect(svc.generateContentInternal("x".repeat(9001), "reasoning")).rejects.toThrow(
      `Input is ${(9001).toLocaleString()} chars, over the local ${(9000).toLocaleString()}-char limit`,
    );
    expect(await svc.generateContentInternal("x".repeat(9000), "reasoning", { schema: SCHEMA })).toBe("local answer");
    expect(generate).toHaveBeenCalledWith("Qwen2.5-3B-Instruct-q4f16_1-MLC", "x".repeat(9000), {
      systemInstruction: undefined,
      jsonMode: true,
    });
    const { svc: upper, generate: upperGenerate } = service(() => settingsWith("WebLLM/Phi-3-mini-MLC"));
    await upper.generateContentInternal("p", "reasoning");
    expect(upperGenerate).toHaveBeenCalledWith("Phi-3-mini-MLC", "p", {
      systemInstruction: undefined,
      jsonMode: false,
    });
    const { svc: noGpu } = service(() => settingsWith("webllm/Qwen2.5-3B-Instruct-q4f16_1-MLC"), { webGpu: false });
    await expect(noGpu.generateContentInternal("p", "reasoning")).rejects.toThrow(
      "Local model selected but WebGPU is unavailable in this build.",
    );
  });
});

describe("retries", () => {
  it.each([
    ["OpenAI Error (HTTP 503): upstream", "retryable"],
    ["OpenAI Error (HTTP 401): bad key", "fatal"],
    ["Corvanthe Runtime: the runtime's model lane … [lane_stalled · HTTP 502]", "fatal"],
    ["Could not parse JSON (x). Preview: 503 Service Unavailable timeout", "fatal"],
    ["Failed to fetch (provider_http_unreachable: …)", "retryable"],
    ["something odd", "fatal"],
  ])("%s is %s", (message, kind) => {
    expect(classifyLlmError(new Error(message))).toBe(kind);
  });

  it("retries once after 375..1125 ms, and counts usage once", async () => {
    fixture.script(
      "POST /v1/chat/completions",
      { status: 503, body: "busy" },
      { status: 200, body: { choices: [{ message: { content: "abc" } }] } },
    );
    const waits: number[] = [];
    const { svc, usage } = service(() => settingsWith("gpt-4o"), { sleep: async (ms) => void waits.push(ms) });
    expect(await svc.generateContent("0123456789", "planning", { systemInstruction: "ab" })).toBe("abc");
    expect(waits).toEqual([750]);
    expect(usage.getLlmUsageSummary()).toMatchObject({ sessionCalls: 1, sessionTokens: Math.ceil(15 / 4) });
    const ranges: number[] = [];
    for (const r of [0, 0.999999])
      await withLlmRetry(async () => (ranges.length ? "ok" : Promise.reject(new Error("HTTP 503"))), {
        sleep: async (ms) => void ranges.push(ms),
        random: () => r,
      }).catch(() => {});
    expect(ranges[0]).toBe(375);
  });

  it("maxRetries 0 never retries", async () => {
    fixture.script("POST /v1/chat/completions", { status: 503, body: "busy" });
    const { svc } = service(() => settingsWith("gpt-4o"));
    await expect(svc.generateContent("p", "planning", { maxRetries: 0 })).rejects.toThrow(
      "OpenAI Error (HTTP 503): busy",
    );
    expect(fixture.requests).toHaveLength(1);
  });
});

describe("usage", () => {
  function tracker(start: number, stored: string | null = null) {
    let now = start;
    const saved: string[] = [];
    let pending: (() => void) | null = null;
    const storage = { getItem: () => stored, setItem: (_k: string, v: string) => void saved.push(v) };
    const usage = new LlmUsage({
      storage,
      now: () => now,
      timers: {
        setTimeout: (fn) => {
          pending = fn;
          return 1;
        },
        clearTimeout: () => {
          pending = null;
        },
      },
    });
    return { usage, saved, flush: () => pending?.(), advance: (ms: number) => (now += ms) };
  }

  it("counts tokens per local day, keeps 30 days and saves after the last change", () => {
    const day = new Date(2026, 0, 1, 23, 0).getTime();
    const old = Array.from({ length: 30 }, (_, i) => ({
      date: `2025-11-${String(i + 1).padStart(2, "0")}`,
      tokens: 1,
      calls: 1,
    }));
    const t = tracker(day, JSON.stringify([...old, { date: 5 }]));
    t.usage.recordLlmUsage(10, 3);
    t.usage.recordLlmUsage(0, -5);
    expect(t.usage.getLlmUsageSummary()).toMatchObject({ sessionTokens: 4, sessionCalls: 2, todayTokens: 4 });
    t.advance(2 * 3600_000); // past midnight
    t.usage.recordLlmUsage(4, 0);
    const summary = t.usage.getLlmUsageSummary();
    expect(summary.days).toHaveLength(30);
    expect(summary.days.at(-2)).toEqual({ date: "2026-01-01", tokens: 4, calls: 2 });
    expect(summary.days.at(-1)).toEqual({ date: "2026-01-02", tokens: 1, calls: 1 });
    expect(summary.last7DaysTokens).toBe(5);
    expect(t.saved).toHaveLength(0);
    t.flush();
    expect(JSON.parse(t.saved[0])).toHaveLength(30);
    expect(USAGE_STORAGE_KEY).toBe("corvanthe_halyx_llm_usage_daily_v1");
  });

  it("measures tokens in the outermost scope only", async () => {
    const t = tracker(Date.now());
    const outer = await t.usage.measureLlmTokens(async () => {
      t.usage.recordLlmUsage(8, 0);
      const inner = await t.usage.measureLlmTokens(async () => t.usage.recordLlmUsage(4, 0));
      return inner.tokens;
    });
    expect(outer).toEqual({ result: 0, tokens: 3 });
    await expect(t.usage.measureLlmTokens(async () => Promise.reject(new Error("boom")))).rejects.toThrow("boom");
    expect((await t.usage.measureLlmTokens(async () => t.usage.recordLlmUsage(4, 0))).tokens).toBe(1);
  });
});
