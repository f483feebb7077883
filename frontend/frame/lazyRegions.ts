// The frame's regions that the first screen does not show, each a chunk of its own loaded when the
// region is first shown: the Insights tab, the macro library and the world model.
// Settings stays in the frame's chunk: it is small, and opens at once on its button.

import type { InsightsServices } from "./insights/insightsServices";
import { lazyRegion } from "../ui/lazyRegion";
import type { MacrosViewProps } from "../macros/views/MacrosView";
import type { WorldModelViewProps } from "../worldModel/views/WorldModelView";

export const LazyInsightsView = lazyRegion<{ services: InsightsServices }>("Loading Insights", () =>
  import("./insights/InsightsView").then((module) => module.InsightsView),
);

export const LazyMacrosView = lazyRegion<MacrosViewProps>("Loading macros", () =>
  import("../macros/views/MacrosView").then((module) => module.MacrosView),
);

export const LazyWorldModelView = lazyRegion<WorldModelViewProps>("Loading the world model", () =>
  import("../worldModel/views/WorldModelView").then((module) => module.WorldModelView),
);
