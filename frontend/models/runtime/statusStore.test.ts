import { describe, expect, it } from "vitest";
import { directFetch, useProviderFixture } from "../../testing/providerFixtureSession";
import type { ProviderFetch } from "../providerFetch";
import { RuntimeStatusStore } from "./statusStore";

const fixture = useProviderFixture();
const direct = directFetch;

describe("status store", () => {
  it("goes online with modes and classes, offline on a failed probe", async () => {
    const store = new RuntimeStatusStore({ now: () => 1000, fetchImpl: direct });
    const healths: string[] = [];
    store.subscribe((s) => healths.push(s.health));
    const online = await store.refresh(fixture.url("/v1"), "");
    expect(online).toMatchObject({ health: "online", modesFromRuntime: true, lastProbeAt: 1000 });
    expect(store.classAvailability()).toEqual({ text: "ready", vision: "admittable" });
    fixture.reset();
    for (const path of ["/healthz", "/health", "/ready", "/v1/healthz", "/v1/models"])
      fixture.script(`GET ${path}`, { status: 500 });
    expect(await store.refresh(fixture.url("/v1"), "", { force: true })).toMatchObject({
      health: "offline",
      classes: null,
    });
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
