// The styles come with the frame's chunk: the page's first native call then waits for no
// stylesheet, and the frame is drawn only once they have loaded.
import "./index.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { AppFrame } from "../frame/AppFrame";
import type { FrameServices } from "../frame/frameServices";
import { isCaughtByRegion } from "../ui/RegionBoundary";

/** A region's boundary logs what it caught itself; other caught errors go to the console as React's own do. */
function onCaughtError(error: unknown, info: { componentStack?: string; errorBoundary?: unknown }): void {
  if (isCaughtByRegion(info.errorBoundary)) return;
  console.error(error, info.componentStack ?? "");
}

/** Renders the frame into the page's root: a chunk of its own, loaded while the settings load. */
export function renderFrame(root: HTMLElement, services: FrameServices): void {
  createRoot(root, { onCaughtError }).render(
    <StrictMode>
      <AppFrame services={services} />
    </StrictMode>,
  );
}
