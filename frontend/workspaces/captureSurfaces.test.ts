import { describe, expect, it } from "vitest";
import { workspaceCaptureSurfaces } from "./captureSurfaces";
import type { EnvironmentDriver, WorkspaceSurface } from "./environmentDrivers";

const surface = (target: string, extra: Partial<WorkspaceSurface> = {}): WorkspaceSurface => ({
  surfaceId: `environment:env_1:surface:${target}`,
  environmentId: "env_1",
  driverId: "cdp-browser",
  title: target,
  ...extra,
});

function source(surfaces: WorkspaceSurface[], answers: { text?: unknown; png?: unknown } = {}) {
  const read: string[] = [];
  const driver = {
    id: "cdp-browser",
    readPageText: async (s: WorkspaceSurface) => (read.push(`text ${s.title}`), answers.text),
    capture: async (s: WorkspaceSurface) => (read.push(`png ${s.title}`), answers.png),
  } as unknown as EnvironmentDriver;
  const captureSurfaces = workspaceCaptureSurfaces({
    environments: {
      getSurfaces: (id) => (id === "env_1" ? surfaces : []),
      findSurface: (_id, key) => surfaces.find((s) => s.surfaceId === key || s.nativeWindowId === key),
    },
    drivers: { get: (id) => (id === "cdp-browser" ? driver : undefined) },
  });
  return { surfaces: captureSurfaces, read };
}

describe("workspace capture surfaces", () => {
  it("reads the named surface, by surface or native window id, else the first, through its driver", async () => {
    const pages = [surface("A"), surface("B", { nativeWindowId: "native_42" })];
    const { surfaces, read } = source(pages, {
      text: { text: "Quarterly", url: "https://x.test/", title: "B" },
      png: { base64Png: "iVBOR", source: "cdp_page" },
    });
    const byWindow = await surfaces.surfaceFor("env_1", "native_42");
    expect(byWindow?.nativeWindowId).toBe("native_42");
    expect(await byWindow?.pageText()).toEqual({ text: "Quarterly", url: "https://x.test/" });
    expect(await byWindow?.framePng()).toBe("iVBOR");
    const first = await surfaces.surfaceFor("env_1", "environment:env_9:surface:elsewhere");
    expect(first?.nativeWindowId).toBeNull();
    await first?.pageText();
    await (await surfaces.surfaceFor("env_1", "environment:env_1:surface:B"))?.pageText();
    expect(read).toEqual(["text B", "png B", "text A", "text B"]);
  });

  it.each([
    ["null answers", null, null],
    ["blank text and an empty image", { text: "  " }, { base64Png: "" }],
    ["answers of the wrong shape", { text: 7 }, "iVBOR"],
  ])("%s read as nothing", async (_name, text, png) => {
    const page = await source([surface("A")], { text, png }).surfaces.surfaceFor("env_1", undefined);
    expect(await page?.pageText()).toBeNull();
    expect(await page?.framePng()).toBeNull();
  });

  it("has no surface for a workspace without pages or a page without its driver", async () => {
    expect(await source([]).surfaces.surfaceFor("env_1", undefined)).toBeNull();
    expect(await source([surface("A", { driverId: "gone" })]).surfaces.surfaceFor("env_1", undefined)).toBeNull();
  });
});
