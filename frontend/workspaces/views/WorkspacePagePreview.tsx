// A live picture of one workspace page: every 2 s while the page is visible it asks the page's
// driver for a capture and shows the PNG. It stops when it is removed.

import { useEffect, useState } from "react";
import { browserTimers, type TimerApi } from "../../common/clock";
import type { PanelEnvironments } from "./workspacePanelServices";

export const PREVIEW_INTERVAL_MS = 2000;

const pageVisible = () => typeof document === "undefined" || document.visibilityState !== "hidden";

type Frame = { kind: "waiting" } | { kind: "none" } | { kind: "png"; base64: string };

export interface WorkspacePagePreviewProps {
  environments: Pick<PanelEnvironments, "get" | "findSurface" | "driverFor">;
  environmentId: string;
  surfaceId: string;
  timers?: TimerApi;
  isVisible?: () => boolean;
}

function pngOf(capture: unknown): string | null {
  if (typeof capture !== "object" || capture === null) return null;
  const base64 = (capture as { base64Png?: unknown }).base64Png;
  return typeof base64 === "string" && base64 !== "" ? base64 : null;
}

export function WorkspacePagePreview(props: WorkspacePagePreviewProps) {
  const { environments, environmentId, surfaceId } = props;
  const timers = props.timers ?? browserTimers;
  const isVisible = props.isVisible ?? pageVisible;
  const [frame, setFrame] = useState<Frame>({ kind: "waiting" });

  useEffect(() => {
    let live = true;
    let handle: unknown = null;
    const capture = async (): Promise<string | null> => {
      const record = environments.get(environmentId);
      const surface = environments.findSurface(environmentId, surfaceId);
      if (!record || !surface) return null;
      const driver = environments.driverFor(record);
      return driver.capture ? pngOf(await driver.capture(surface)) : null;
    };
    const tick = async () => {
      if (isVisible()) {
        const png = await capture().catch(() => null);
        if (live) setFrame(png ? { kind: "png", base64: png } : { kind: "none" });
      }
      if (live) handle = timers.setTimeout(() => void tick(), PREVIEW_INTERVAL_MS);
    };
    void tick();
    return () => {
      live = false;
      if (handle !== null) timers.clearTimeout(handle);
    };
  }, [environments, environmentId, surfaceId, timers, isVisible]);

  if (frame.kind === "png")
    return <img className="w-full rounded" alt="Workspace page" src={`data:image/png;base64,${frame.base64}`} />;
  return (
    <p className="text-xs text-zinc-500">
      {frame.kind === "waiting"
        ? "Capturing the workspace page…"
        : "No page frame — the workspace browser may be closed."}
    </p>
  );
}
