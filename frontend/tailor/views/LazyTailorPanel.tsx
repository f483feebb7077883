// Tailor's panel arrives as its own chunk the first time it opens, and its services (the
// walkthrough over Live Mode, the cards' actions) are built then too; a spinner stands in meanwhile.

import { lazyAreaRegion } from "../../ui/lazyRegion";
import type { TailorPanelProps } from "./TailorPanelView";

export const LazyTailorPanel = lazyAreaRegion<TailorPanelProps>("Loading Tailor", () =>
  import("./TailorPanel").then((module) => module.TailorPanel),
);
