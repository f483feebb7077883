import { describe, expect, it } from "vitest";
import { directFetch, useProviderFixture } from "../testing/providerFixtureSession";
import {
  MODEL_CATALOGUE,
  buildModelCatalogue,
  compatCatalogueRows,
  withCompatRows,
  withRuntimeModes,
} from "./modelCatalogue";
import { discoverCompatModels, verifyProviderKey, type KeyCheckDeps } from "./providerKeys";
import { BUILTIN_RUNTIME_MODE_RECORDS } from "./runtime/modesAndClasses";

describe("catalogue", () => {
  it("has the runtime rows first and the fixed rows per provider", () => {
    expect(MODEL_CATALOGUE).toHaveLength(61);
    const counts: Record<string, number> = {};
    for (const row of MODEL_CATALOGUE) counts[row.provider] = (counts[row.provider] ?? 0) + 1;
    expect(counts).toEqual({
      corvanthe: 12,
      google: 7,
      anthropic: 7,
      openai: 14,
      "opencode-go": 11,
      openrouter: 8,
      webllm: 2,
    });
    expect(new Set(MODEL_CATALOGUE.map((r) => r.id)).size).toBe(61);
  });

  it("puts pinned rows first in the override picker", () => {
    expect(
      buildModelCatalogue()
        .slice(0, 7)
        .map((r) => r.id),
    ).toEqual([
      "corvanthe/auto",
      "gpt-5.6",
      "gpt-5.6-sol",
      "gpt-5.6-terra",
      "gpt-5.6-luna",
      "opencode-go/kimi-k3",
      "moonshotai/kimi-k3",
    ]);
    expect(buildModelCatalogue()[7].id).toBe("corvanthe/fast");
  });

  it("replaces runtime rows with live text modes only", () => {
    const live = [
      { ...BUILTIN_RUNTIME_MODE_RECORDS[0], description: "", availability: "admittable" as const, why: "warming" },
      BUILTIN_RUNTIME_MODE_RECORDS.find((m) => m.id === "corvanthe/image")!,
    ];
    const rows = withRuntimeModes(MODEL_CATALOGUE, live);
    const runtime = rows.filter((r) => r.provider === "corvanthe");
    expect(runtime.map((r) => r.id)).toEqual(["corvanthe/auto"]);
    expect(runtime[0]).toMatchObject({
      corvantheAvailability: "admittable",
      corvantheWhy: "warming",
      pinInOverride: true,
    });
    expect(runtime[0].description).toBe(MODEL_CATALOGUE[0].description);
    const imageOnly = [BUILTIN_RUNTIME_MODE_RECORDS.find((m) => m.id === "corvanthe/image")!];
    expect(withRuntimeModes(MODEL_CATALOGUE, imageOnly)).toEqual([...MODEL_CATALOGUE]);
  });

  it("builds compatible rows and places them after the runtime rows", () => {
    const compat = compatCatalogueRows({
      label: "Lab box",
      baseUrl: "192.168.1.9:1234",
      models: ["b", " a ", "b", ""],
    });
    expect(compat).toEqual([
      { id: "compat/b", label: "b", provider: "openai-compatible", description: "Lab box · 192.168.1.9:1234" },
      { id: "compat/a", label: "a", provider: "openai-compatible", description: "Lab box · 192.168.1.9:1234" },
    ]);
    const rows = withCompatRows(MODEL_CATALOGUE, compat);
    expect(rows[12].id).toBe("compat/b");
    expect(withCompatRows(rows, []).some((r) => r.provider === "openai-compatible")).toBe(false);
    expect(compatCatalogueRows({ baseUrl: " ", models: ["x"] })).toEqual([]);
  });
});

const fixture = useProviderFixture();
const direct = directFetch;

describe("compatible-server discovery", () => {
  it.each([
    [{ data: [{ id: "b" }, { id: "a" }, "a"] }, ["a", "b"]],
    [
      ["m2", { name: "m1" }],
      ["m1", "m2"],
    ],
    [{ models: [{ id: " x " }, {}] }, ["x"]],
  ])("reads %j", async (body, models) => {
    fixture.script("GET /v1/models", { body });
    const answer = await discoverCompatModels(fixture.url("/"), " key ", { fetchImpl: direct });
    expect(answer).toMatchObject({ ok: true, reason: "ok", models, status: 200 });
    expect(typeof answer.latencyMs).toBe("number");
    expect(fixture.requests[0].headers.authorization).toBe("Bearer key");
  });

  it("answers failures without throwing", async () => {
    expect(await discoverCompatModels("", "k")).toEqual({ ok: false, reason: "not_configured", models: [] });
    fixture.script("GET /v1/models", { status: 401 });
    expect(await discoverCompatModels(fixture.url(), "", { fetchImpl: direct })).toMatchObject({
      reason: "unauthorized",
      status: 401,
    });
    expect(fixture.requests[0].headers.authorization).toBeUndefined();
    fixture.script("GET /v1/models", { status: 500, body: "x".repeat(400) });
    const bad = await discoverCompatModels(fixture.url(), "", { fetchImpl: direct });
    expect(bad).toMatchObject({ reason: "bad_response", status: 500 });
    expect(bad.message).toHaveLength(300);
    fixture.script("GET /v1/models", { drop: true });
    expect(await discoverCompatModels(fixture.url(), "", { fetchImpl: direct })).toMatchObject({
      ok: false,
      reason: "unreachable",
    });
  });
});

describe("key checks", () => {
  const deps = (): KeyCheckDeps => ({
    fetch: (u, i) => fetch(u, i),
    endpoints: {
      google: fixture.origin,
      anthropic: fixture.origin,
      openai: fixture.origin,
      openRouter: fixture.origin,
      openCodeGo: fixture.origin,
      projectPage: "https://corvanthe.ai/halyx",
    },
    runtime: { fetchImpl: direct },
  });

  it("sends each provider's check in its shape", async () => {
    fixture.script("GET /v1/models", { body: { data: [{ id: "corvanthe/auto" }] } });
    expect(await verifyProviderKey("google", " g-key ", "", deps())).toBe(true);
    const google = fixture.requestsTo("GET /v1beta/models")[0];
    expect(google.headers["x-goog-api-key"]).toBe("g-key");
    expect(google.query).toEqual({});
    expect(await verifyProviderKey("anthropic", "a-key", "", deps())).toBe(true);
    expect(await verifyProviderKey("openai", "o-key", "", deps())).toBe(true);
    const [anthropic, openai] = fixture.requestsTo("GET /v1/models");
    expect(anthropic.headers).toMatchObject({
      "x-api-key": "a-key",
      "anthropic-version": "2023-06-01",
      "anthropic-dangerous-direct-browser-access": "true",
    });
    expect(openai.headers.authorization).toBe("Bearer o-key");
    expect(await verifyProviderKey("openRouter", "r-key", "", deps())).toBe(true);
    expect(fixture.requestsTo("GET /api/v1/auth/key")[0].headers.authorization).toBe("Bearer r-key");
    expect(await verifyProviderKey("openRouter", "  ", "", deps())).toBe(false);
    expect(await verifyProviderKey("corvanthe", "", fixture.url("/v1"), deps())).toBe(true);
  });

  it.each([
    [{ status: 400, body: { error: { message: "unknown model qwen3.6-plus" } } }, true],
    [{ status: 401, body: {} }, false],
    [{ status: 200, body: { type: "AuthError" } }, false],
    [{ status: 503, body: "upstream down" }, false],
    [{ status: 429, body: "slow down" }, true],
  ])("OpenCode Go answer %j passes: %s", async (reply, passes) => {
    fixture.script("POST /zen/go/v1/chat/completions", reply);
    fixture.script("POST /zen/go/v1/messages", reply);
    expect(await verifyProviderKey("openCodeGo", "go-key", "", deps())).toBe(passes);
    const [chat] = fixture.requestsTo("POST /zen/go/v1/chat/completions");
    const [messages] = fixture.requestsTo("POST /zen/go/v1/messages");
    expect(chat.json).toEqual({ model: "qwen3.6-plus", messages: [{ role: "user", content: "ping" }], max_tokens: 1 });
    expect(chat.headers["x-api-key"]).toBe("go-key");
    expect(messages.json.model).toBe("minimax-m2.7");
    expect(messages.headers["anthropic-version"]).toBe("2023-06-01");
  });
});
