// The styles come with the frame's chunk: the page's first native call then waits for no
// stylesheet, and the frame is drawn only once they have loaded.
import "./index.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { AppFrame } from "../frame/AppFrame";
import type { FrameServices } from "../frame/frameServices";

/** Renders the frame into the page's root: a chunk of its own, loaded while the settings load. */
export function renderFrame(root: HTMLElement, services: FrameServices): void {
  createRoot(root).render(
    <StrictMode>
      <AppFrame services={services} />
    </StrictMode>,
  );
}
