// The capture service's view of a Private Workspace's pages: the surface a step names (by surface or
// native window id), else the workspace's first, read through that surface's own driver. A driver's
// answers are checked before they count; anything else reads as nothing.

import type { CaptureSurface, CaptureSurfaceSource } from "../desktop/outputCaptureService";
import type { EnvironmentDriver, WorkspaceSurface } from "./environmentDrivers";

export interface CaptureSurfaceDeps {
  environments: {
    getSurfaces(id: string): WorkspaceSurface[];
    findSurface(id: string, surfaceOrWindowId: string): WorkspaceSurface | undefined;
  };
  drivers: { get(id: string): EnvironmentDriver | undefined };
}

type Loose = Record<string, unknown>;

const isObject = (value: unknown): value is Loose => typeof value === "object" && value !== null;

function pageTextOf(value: unknown): { text: string; url?: string } | null {
  if (!isObject(value) || typeof value.text !== "string" || value.text.trim() === "") return null;
  return typeof value.url === "string" ? { text: value.text, url: value.url } : { text: value.text };
}

function pngOf(value: unknown): string | null {
  return isObject(value) && typeof value.base64Png === "string" && value.base64Png !== "" ? value.base64Png : null;
}

export function workspaceCaptureSurfaces(deps: CaptureSurfaceDeps): CaptureSurfaceSource {
  return {
    async surfaceFor(environmentId, windowId): Promise<CaptureSurface | null> {
      const named = windowId ? deps.environments.findSurface(environmentId, windowId) : undefined;
      const surface = named ?? deps.environments.getSurfaces(environmentId)[0];
      const driver = surface ? deps.drivers.get(surface.driverId) : undefined;
      if (!surface || !driver) return null;
      return {
        pageText: async () => pageTextOf(await driver.readPageText?.(surface)),
        framePng: async () => pngOf(await driver.capture?.(surface)),
        nativeWindowId: surface.nativeWindowId ?? null,
      };
    },
  };
}
