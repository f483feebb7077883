import { describe, expect, it, vi } from "vitest";
import {
  NO_WEBGPU_REASON,
  NO_WEBGPU_TEXT,
  UNPINNED_LIBRARY_REASON,
  WebLlmEngine,
  type EngineModule,
  type WebLlmDeps,
} from "./webLlmEngine";

const MODEL = "Qwen2.5-3B-Instruct-q4f16_1-MLC";

function setup(overrides: Partial<WebLlmDeps> = {}) {
  const create = vi.fn(async (_id: string, config: Parameters<EngineModule["CreateMLCEngine"]>[1]) => {
    config.initProgressCallback({ progress: 0.5, text: "half" });
    return {
      chat: { completions: { create: vi.fn(async () => ({ choices: [{ message: { content: "hi" } }] })) } },
      unload: vi.fn(async () => {}),
    };
  });
  const module: EngineModule = {
    CreateMLCEngine: create,
    prebuiltAppConfig: {
      model_list: [{ model: "https://hf/x", model_id: MODEL, model_lib: "https://libs/qwen.wasm" }],
    },
  };
  const engine = new WebLlmEngine({
    hasWebGpu: () => true,
    loadModule: async () => module,
    fetchBytes: async () => new TextEncoder().encode("lib").buffer as ArrayBuffer,
    sha256Hex: async () => "abc123",
    makeObjectUrl: () => "blob:verified",
    pinnedLibraryDigests: { [MODEL]: "ABC123" },
    ...overrides,
  });
  return { engine, create };
}

describe("in-browser engine", () => {
  it("instantiates only the verified library bytes and reports progress", async () => {
    const { engine, create } = setup();
    const progress: string[] = [];
    engine.subscribeProgress((p) => progress.push(`${p.progress}:${p.text}`));
    expect(await engine.generate(MODEL, "p", { jsonMode: true })).toBe("hi");
    expect(create.mock.calls[0][1].appConfig.model_list[0].model_lib).toBe("blob:verified");
    expect(progress).toEqual(["0:", "0.5:half", "1:Model ready"]);
    expect(engine.getLoadedModelId()).toBe(MODEL);
  });

  it.each([
    [{ sha256Hex: async () => "ffff" }, "does not match its pinned digest"],
    [{ pinnedLibraryDigests: {} }, "has no pinned library digest"],
  ])("refuses a library that is not pinned or does not match", async (overrides, message) => {
    const { engine, create } = setup(overrides);
    await expect(engine.ensureLoaded(MODEL)).rejects.toThrow(message);
    expect(create).not.toHaveBeenCalled();
    expect(engine.getLoadedModelId()).toBeNull();
  });

  it("is unavailable without WebGPU", async () => {
    const { engine } = setup({ hasWebGpu: () => false });
    expect(engine.isAvailable()).toBe(false);
    await expect(engine.ensureLoaded(MODEL)).rejects.toThrow(NO_WEBGPU_TEXT);
  });

  it.each<[string, Partial<WebLlmDeps>, string | null]>([
    ["without WebGPU", { hasWebGpu: () => false }, NO_WEBGPU_REASON],
    ["without a pinned library", { pinnedLibraryDigests: {} }, UNPINNED_LIBRARY_REASON],
    ["with WebGPU and a pinned library", {}, null],
  ])("says in advance why it would refuse a model: %s", (_label, overrides, reason) => {
    expect(setup(overrides).engine.unavailableReason(MODEL)).toBe(reason);
  });
});
