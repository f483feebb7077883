import { describe, expect, it } from "vitest";
import {
  RUNTIME_MODES,
  RUNTIME_PRESETS,
  isRuntimeModelId,
  parseRuntimeModelId,
  producesText,
  resolveRuntimeRoute,
  runtimeModeDisplayName,
  runtimeModeHeader,
  runtimeModelIdFor,
} from "./runtimeModes";

describe("runtime model ids", () => {
  it.each([
    ["corvanthe", { class: null, disposition: "auto", resolution: "alias" }],
    [" Corvanthe/Runtime ", { class: null, disposition: "auto", resolution: "alias" }],
    ["corvanthe-deep", { class: null, disposition: "deep", resolution: "canonical" }],
    ["corvanthe/vision.fast", { class: "vision", disposition: "fast", resolution: "canonical" }],
    ["corvanthe/vision.warp", { class: "vision", disposition: "auto", resolution: "fallback-class-auto" }],
    [
      "corvanthe/poetry.fast",
      { class: null, disposition: "auto", resolution: "fallback-auto", unknownClass: "poetry" },
    ],
    ["corvanthe/deep:nitro", { class: null, disposition: "fast", resolution: "suffix-knob" }],
    ["corvanthe/code:odd", { class: "code", disposition: "auto", resolution: "canonical" }],
    ["corvanthe/whatever", { class: null, disposition: "auto", resolution: "fallback-auto" }],
    ["corvanthe/", { class: null, disposition: "auto", resolution: "alias" }],
  ])("%s", (id, expected) => {
    const parsed = parseRuntimeModelId(id);
    expect(parsed).toMatchObject(expected);
    if (!("unknownClass" in expected)) expect(parsed).not.toHaveProperty("unknownClass");
  });

  it("recognises only the runtime prefixes", () => {
    expect(isRuntimeModelId("CORVANTHE-fast")).toBe(true);
    expect(isRuntimeModelId("corvanthex/auto")).toBe(false);
    expect(parseRuntimeModelId("gpt-4o")).toBeUndefined();
  });

  it("builds canonical ids, headers and display names", () => {
    expect(runtimeModelIdFor("vision", "auto")).toBe("corvanthe/vision");
    expect(runtimeModelIdFor("code", "deep")).toBe("corvanthe/code.deep");
    expect(runtimeModeHeader("code", "deep")).toBe("code.deep");
    expect(runtimeModelIdFor(null, null)).toBe("corvanthe/auto");
    expect(runtimeModeDisplayName("code", "deep")).toBe("Corvanthe Code · Deep");
    expect(runtimeModeDisplayName("vision", "auto")).toBe("Corvanthe Vision");
    expect(runtimeModeDisplayName(null, "cheap")).toBe("Corvanthe Cheap");
    expect(producesText("transcribe")).toBe(false);
    expect(producesText("judge")).toBe(true);
    expect(producesText("embed")).toBe(false);
  });
});

describe("routes", () => {
  it("an image on a route without a class pins vision unless vision is unavailable", () => {
    expect(resolveRuntimeRoute("corvanthe/auto", true, {})).toEqual({
      class: "vision",
      disposition: "auto",
      model: "corvanthe/vision",
      modeHeader: "vision",
      classPinnedBy: "requirement",
      v1Identical: false,
    });
    expect(resolveRuntimeRoute("corvanthe/fast", true, { vision: "unavailable" })).toEqual({
      class: null,
      disposition: "fast",
      model: "corvanthe/fast",
      modeHeader: "fast",
      classPinnedBy: null,
      droppedClass: "vision",
      v1Identical: false,
    });
    expect(resolveRuntimeRoute("corvanthe/code.deep", true)).toMatchObject({ class: "code", classPinnedBy: "user" });
    expect(resolveRuntimeRoute("gpt-4o", false)).toMatchObject({ model: "corvanthe/auto", v1Identical: true });
  });
});

describe("knobs", () => {
  it.each([
    ["corvanthe/deep:constructor", "corvanthe/deep", "deep", "canonical"],
    ["corvanthe/vision:__proto__", "corvanthe/vision", "auto", "canonical"],
    ["corvanthe/code:toString", "corvanthe/code", "auto", "canonical"],
    ["corvanthe/auto:hasOwnProperty", "corvanthe/auto", "auto", "canonical"],
    ["corvanthe/deep:nitro", "corvanthe/fast", "fast", "suffix-knob"],
  ])("%s routes to %s", (id, model, disposition, resolution) => {
    const route = resolveRuntimeRoute(id, false);
    expect(route).toMatchObject({ model, disposition, modeHeader: model.slice("corvanthe/".length) });
    expect(parseRuntimeModelId(id)?.resolution).toBe(resolution);
  });
});

describe("tables", () => {
  it("holds the built-in modes and presets in order", () => {
    expect(RUNTIME_MODES).toHaveLength(18);
    expect(RUNTIME_MODES.filter((m) => producesText(m.class)).map((m) => m.id)).toEqual([
      "corvanthe/auto",
      "corvanthe/fast",
      "corvanthe/deep",
      "corvanthe/cheap",
      "corvanthe/local",
      "corvanthe/fusion",
      "corvanthe/cluster",
      "corvanthe/text",
      "corvanthe/code",
      "corvanthe/vision",
      "corvanthe/perception",
      "corvanthe/judge",
    ]);
    for (const m of RUNTIME_MODES) expect(m.id).toBe(runtimeModelIdFor(m.class, m.disposition));
    expect(RUNTIME_PRESETS.map((p) => [p.id, p.vision])).toEqual([
      ["balanced", "corvanthe/vision"],
      ["private", "corvanthe/vision.local"],
      ["fast", "corvanthe/vision.fast"],
    ]);
  });
});
