import { describe, expect, it } from "vitest";
import { directFetch, useProviderFixture } from "../../testing/providerFixtureSession";
import { fetchRuntimeClasses, listRuntimeModes } from "./modesAndClasses";

const fixture = useProviderFixture();
const direct = directFetch;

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
    expect(
      modes.map((m) => [m.id, m.name, m.class, m.disposition, m.produces, m.availability, m.unknownToClient]),
    ).toEqual([
      ["corvanthe/deep", "Corvanthe Deep", null, "deep", "text", "ready", false],
      ["corvanthe/code.deep", "Corvanthe Code · Deep", "code", "deep", "text", "admittable", true],
      ["corvanthe-embed", "Vectors", "embed", "auto", "vector", "ready", true],
    ]);
    expect(modes[1].why).toBe("loading");
    expect(modes[2].accepts).toEqual(["text"]);
  });

  it("reads classes as a list or a map and derives availability from the lane", async () => {
    fixture.script("GET /v1/corvanthe/classes", {
      body: {
        data: {
          text: { lane: "ready" },
          vision: { state: "parked" },
          image: { availability: "cloud" },
          video: {},
          bogus: {},
        },
      },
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
