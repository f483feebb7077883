import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { startProviderFixture, type ProviderFixture } from "../testing/providerFixture.mjs";
import type { ProviderFetch } from "./providerFetch";
import {
  RuntimeStatusStore,
  autoDetectRuntime,
  checkRuntimeSecret,
  describeRuntimeError,
  fetchRuntimeClasses,
  listRuntimeModes,
  probeRuntime,
  runtimeChat,
  runtimeHeaders,
  runtimeReplyText,
  type CorvantheRuntimeError,
} from "./runtimeClient";
import { resolveRuntimeRoute } from "./runtimeModes";

let fixture: ProviderFixture;
// The browser route of the adapter, as in a plain page: straight to the fixture.
const direct: ProviderFetch = (url, init = {}) => {
  const { timeoutMs: _ignored, ...rest } = init;
  return fetch(url, rest);
};

beforeAll(async () => {
  fixture = await startProviderFixture();
});
afterAll(() => fixture.close());
beforeEach(() => fixture.reset());

describe("headers", () => {
  it("uses the configured default credential without a key and makes the app name safe", () => {
    expect(runtimeHeaders({ defaultCredential: "halyx-rt", app: "My App!" })).toEqual({
      Authorization: "Bearer halyx-rt",
      "corvanthe-app": "My-App",
      "corvanthe-scope": "user",
      "Content-Type": "application/json",
    });
    const full = runtimeHeaders({ secretKey: " sk ", app: "!!!", json: false, mode: "vision", accept: ["a", "b"], persist: true });
    expect(full).toMatchObject({ Authorization: "Bearer sk", "corvanthe-app": "corvanthe-halyx", "corvanthe-mode": "vision", "corvanthe-accept": "a,b", "corvanthe-persist": "1" });
    expect(full).not.toHaveProperty("Content-Type");
    expect(runtimeHeaders({ app: "a\r\nX-Evil: 1" })["corvanthe-app"]).toBe("a-X-Evil-1");
  });
});

describe("probes and detection", () => {
  it("probes health routes in order and falls back to the model list", async () => {
    expect(await probeRuntime(fixture.url("/v1"), { fetchImpl: direct })).toEqual({ ok: true, via: "healthz" });
    fixture.reset();
    for (const path of ["/healthz", "/health", "/ready", "/v1/healthz"]) fixture.script(`GET ${path}`, { status: 404 });
    expect(await probeRuntime(fixture.url("/v1"), { fetchImpl: direct })).toEqual({ ok: true, via: "models" });
    fixture.script("GET /v1/models", { status: 401 });
    expect(await probeRuntime(fixture.url("/v1"), { fetchImpl: direct })).toEqual({ ok: false, unauthorized: true });
  });

  it("sends the secret only to the configured address", async () => {
    const seen: Array<[string, string | undefined]> = [];
    const recording: ProviderFetch = async (url, init) => {
      seen.push([url, (init?.headers as Record<string, string>).Authorization]);
      if (url.startsWith("http://localhost:8787")) return new Response("", { status: 401 });
      throw new TypeError("Failed to fetch");
    };
    const found = await autoDetectRuntime("127.0.0.1:8088", { fetchImpl: recording, secretKey: "sk-secret" });
    expect(found).toBe("http://localhost:8787/v1");
    const configured = seen.filter(([url]) => url.startsWith("http://127.0.0.1:8088"));
    expect(configured.length).toBe(5); // probed once although it is also a fixed candidate
    expect(configured.every(([, auth]) => auth === "Bearer sk-secret")).toBe(true);
    const others = seen.filter(([url]) => !url.startsWith("http://127.0.0.1:8088"));
    expect(others.length).toBeGreaterThan(0);
    expect(others.every(([, auth]) => auth === undefined)).toBe(true);
  });

  it("checks a secret", async () => {
    expect(await checkRuntimeSecret(fixture.url("/v1"), "sk", { fetchImpl: direct })).toEqual({ ok: true, reason: "accepted" });
    expect(fixture.requests[0].headers.authorization).toBe("Bearer sk");
    fixture.script("GET /v1/models", { status: 403 });
    expect(await checkRuntimeSecret(fixture.url("/v1"), "sk", { fetchImpl: direct })).toEqual({ ok: false, reason: "rejected" });
    fixture.script("GET /v1/models", { status: 200, body: { data: [{ id: "llama3" }] } });
    expect(await checkRuntimeSecret(fixture.url("/v1"), "sk", { fetchImpl: direct })).toEqual({ ok: false, reason: "unreachable" });
  });
});

describe("modes and classes", () => {
  it("reads runtime modes with their extension object", async () => {
    fixture.script("GET /v1/models", {
      body: {
        data: [
          { id: "llama3" },
          { id: "corvanthe/deep" },
          { id: "corvanthe/code.deep", corvanthe: { availability: "admittable", why: "loading", produces: "json" } },
          { id: "corvanthe-embed", corvanthe: { produces: "floats", name: "Vectors", accepts: ["text", 3] } },
        ],
      },
    });
    const modes = await listRuntimeModes(fixture.url("/v1"), { fetchImpl: direct });
    expect(modes.map((m) => [m.id, m.name, m.class, m.disposition, m.produces, m.availability, m.unknownToClient])).toEqual([
      ["corvanthe/deep", "Corvanthe Deep", null, "deep", "text", "ready", false],
      ["corvanthe/code.deep", "Corvanthe Code · Deep", "code", "deep", "text", "admittable", true],
      ["corvanthe-embed", "Vectors", "embed", "auto", "vector", "ready", true],
    ]);
    expect(modes[1].why).toBe("loading");
    expect(modes[2].accepts).toEqual(["text"]);
  });

  it("reads classes as a list or a map and derives availability from the lane", async () => {
    fixture.script("GET /v1/corvanthe/classes", {
      body: { data: { text: { lane: "ready" }, vision: { state: "parked" }, image: { availability: "cloud" }, video: {}, bogus: {} } },
    });
    const snapshot = await fetchRuntimeClasses(fixture.url("/v1"), { fetchImpl: direct, now: () => 7 });
    expect(snapshot.fetchedAt).toBe(7);
    expect(Object.fromEntries(Object.entries(snapshot.classes).map(([k, v]) => [k, v?.availability]))).toEqual({
      text: "ready",
      vision: "admittable",
      image: "cloud",
      video: "unavailable",
    });
    fixture.script("GET /v1/corvanthe/classes", { status: 401, body: "no" });
    await expect(fetchRuntimeClasses(fixture.url("/v1"), { fetchImpl: direct })).rejects.toMatchObject({
      name: "CorvantheRuntimeError",
      info: { code: "unauthorized", status: 401 },
    });
  });
});

describe("errors", () => {
  it.each([
    [503, JSON.stringify({ error: { code: "class_not_ready", message: "vision lane parked" }, corvanthe: { fix: ["Wait", "Use auto"] } }),
      "class_not_ready",
      "Corvanthe Runtime: No model of this class is serving and this mode will not wait. Try the same mode without .fast, or a mode that can load one. (vision lane parked) Fix: Wait · Use auto [class_not_ready · HTTP 503]"],
    [500, "upstream ttfb_timeout after 30s", "lane_stalled", null],
    [400, "image input is not supported by this lane", "lane_lacks_vision", null],
    [429, "{}", "rate_limited", null],
    [500, "RESOURCE_EXHAUSTED", "rate_limited", null],
    [504, "", "engine_timeout", null],
    [500, JSON.stringify({ error: { message: "boom" } }), "unknown", "Corvanthe Runtime: Corvanthe Runtime returned an error. boom [unknown · HTTP 500]"],
  ])("HTTP %i %s", (status, body, code, message) => {
    const info = describeRuntimeError(status, body);
    expect(info.code).toBe(code);
    expect(info.message.endsWith(`[${code} · HTTP ${status}]`)).toBe(true);
    if (message) expect(info.message).toBe(message);
  });
});

describe("chat", () => {
  const route = resolveRuntimeRoute("corvanthe/auto", true);

  it("sends the request shape and reads text and artifacts", async () => {
    fixture.script("POST /v1/chat/completions", {
      body: {
        model: "corvanthe/vision",
        choices: [{ message: { content: [{ type: "text", text: "Here" }, { type: "image_url", image_url: { url: "http://a/1.png" } }] } }],
        corvanthe: { artifacts: [{ url: "http://a/1.png", kind: "image" }, { url: "http://a/2.wav", kind: "audio" }, { url: "http://a/3.bin", kind: "zip" }] },
      },
    });
    const answer = await runtimeChat({
      baseUrl: fixture.url("/v1/chat/completions"),
      defaultCredential: "halyx-rt",
      appId: "Halyx Test",
      route,
      prompt: "look",
      systemInstruction: "sys",
      imageBase64: "AAAA",
      schema: { type: "object" },
      fetchImpl: direct,
    });
    const sent = fixture.requestsTo("POST /v1/chat/completions")[0];
    expect(sent.headers.authorization).toBe("Bearer halyx-rt");
    expect(sent.headers["corvanthe-mode"]).toBe("vision");
    expect(sent.headers["corvanthe-app"]).toBe("Halyx-Test");
    expect(sent.json).toMatchObject({ model: "corvanthe/vision", stream: false, temperature: 0.7, max_tokens: 16384 });
    expect(sent.json.messages[0]).toEqual({ role: "system", content: "sys" });
    expect(sent.json.messages[1].content[0].text).toBe(
      'look\n\nIMPORTANT: You must respond ONLY with valid JSON matching this schema:\n{\n  "type": "object"\n}',
    );
    expect(sent.json.messages[1].content[1]).toEqual({ type: "image_url", image_url: { url: "data:image/png;base64,AAAA" } });
    expect(answer.routedModel).toBe("corvanthe/vision");
    expect(answer.artifacts.map((a) => a.kind)).toEqual(["image", "audio", "file"]);
    expect(runtimeReplyText(answer)).toBe("Here\n\n[Corvanthe artifacts]\nimage: http://a/1.png\naudio: http://a/2.wav\nfile: http://a/3.bin");
  });

  it("backs off on rate limits with the injected sleep, three times at most", async () => {
    fixture.script("POST /v1/chat/completions", { status: 429, body: "{}" });
    const sleep = vi.fn(async () => {});
    const failure = (await runtimeChat({ baseUrl: fixture.url("/v1"), route, prompt: "p", fetchImpl: direct, sleep }).catch(
      (e) => e,
    )) as CorvantheRuntimeError;
    expect(failure.info.code).toBe("rate_limited");
    expect(sleep.mock.calls).toEqual([[2000], [4000], [8000]]);
    expect(fixture.requestsTo("POST /v1/chat/completions")).toHaveLength(4);
  });

  it("maps transport failures to engine_timeout and unreachable with status 0", async () => {
    const timeout: ProviderFetch = async () => {
      throw Object.assign(new Error("provider_http_timeout: no answer"), { name: "AbortError" });
    };
    const refused: ProviderFetch = async () => {
      throw new TypeError("Failed to fetch (provider_http_unreachable: …)");
    };
    for (const [fetchImpl, code] of [[timeout, "engine_timeout"], [refused, "unreachable"]] as const) {
      const failure = (await runtimeChat({ baseUrl: "http://x/v1", route, prompt: "p", fetchImpl }).catch((e) => e)) as CorvantheRuntimeError;
      expect(failure.name).toBe("CorvantheRuntimeError");
      expect(failure.info).toMatchObject({ code, status: 0 });
      expect(failure.message.endsWith(`[${code}]`)).toBe(true);
    }
  });
});

describe("status store", () => {
  it("goes online with modes and classes, offline on a failed probe", async () => {
    const store = new RuntimeStatusStore({ now: () => 1000, fetchImpl: direct });
    const healths: string[] = [];
    store.subscribe((s) => healths.push(s.health));
    const online = await store.refresh(fixture.url("/v1"), "");
    expect(online).toMatchObject({ health: "online", modesFromRuntime: true, lastProbeAt: 1000 });
    expect(store.classAvailability()).toEqual({ text: "ready", vision: "admittable" });
    fixture.reset();
    for (const path of ["/healthz", "/health", "/ready", "/v1/healthz", "/v1/models"]) fixture.script(`GET ${path}`, { status: 500 });
    expect(await store.refresh(fixture.url("/v1"), "", { force: true })).toMatchObject({ health: "offline", classes: null });
    expect(healths).toEqual(["unknown", "checking", "online", "checking", "offline"]);
    store.reset();
    expect(store.getSnapshot().health).toBe("unknown");
  });

  it("joins only a refresh of the same address and secret, and drops superseded results", async () => {
    const store = new RuntimeStatusStore({ now: () => 0, fetchImpl: direct });
    const slowDead: ProviderFetch = (url) =>
      new Promise((_, reject) => setTimeout(() => reject(new TypeError(`Failed to fetch ${url}`)), 30));
    const first = store.refresh("http://127.0.0.1:9/v1", "", { fetchImpl: slowDead });
    expect(store.refresh("http://127.0.0.1:9/v1", "")).toBe(first);
    const second = store.refresh(fixture.url("/v1"), "");
    expect(second).not.toBe(first);
    await Promise.all([first, second]);
    expect(store.getSnapshot()).toMatchObject({ baseUrl: fixture.url("/v1"), health: "online" });
  });
});
