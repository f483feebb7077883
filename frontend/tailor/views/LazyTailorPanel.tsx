// Tailor's panel arrives as its own chunk the first time it opens; a spinner stands in meanwhile.

import { lazyRegion } from "../../ui/lazyRegion";
import type { TailorPanelProps } from "./TailorPanelView";

export const LazyTailorPanel = lazyRegion<TailorPanelProps>("Loading Tailor", () =>
  import("./TailorPanel").then((module) => module.TailorPanel),
);
