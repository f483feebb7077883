import { describe, expect, it } from "vitest";
import { directFetch, useProviderFixture } from "../../testing/providerFixtureSession";
import type { ProviderFetch } from "../providerFetch";
import { autoDetectRuntime, checkRuntimeSecret, probeRuntime } from "./probe";

const fixture = useProviderFixture();
const direct = directFetch;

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
    expect(await checkRuntimeSecret(fixture.url("/v1"), "sk", { fetchImpl: direct })).toEqual({
      ok: true,
      reason: "accepted",
    });
    expect(fixture.requests[0].headers.authorization).toBe("Bearer sk");
    fixture.script("GET /v1/models", { status: 403 });
    expect(await checkRuntimeSecret(fixture.url("/v1"), "sk", { fetchImpl: direct })).toEqual({
      ok: false,
      reason: "rejected",
    });
    fixture.script("GET /v1/models", { status: 200, body: { data: [{ id: "llama3" }] } });
    expect(await checkRuntimeSecret(fixture.url("/v1"), "sk", { fetchImpl: direct })).toEqual({
      ok: false,
      reason: "unreachable",
    });
  });
});
