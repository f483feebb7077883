// Tailor's panel arrives as its own chunk the first time it opens; a spinner stands in meanwhile.

import { Suspense, lazy } from "react";
import type { TailorPanelProps } from "./TailorPanelView";

const Panel = lazy(() => import("./TailorPanel").then((module) => ({ default: module.TailorPanel })));

export function LazyTailorPanel(props: TailorPanelProps) {
  return (
    <Suspense
      fallback={
        <div role="progressbar" aria-label="Loading Tailor" className="flex h-full items-center justify-center">
          <span className="h-6 w-6 animate-spin rounded-full border-2 border-zinc-600 border-t-teal-400" />
        </div>
      }
    >
      <Panel {...props} />
    </Suspense>
  );
}
