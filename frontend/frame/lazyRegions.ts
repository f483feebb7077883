// The frame's regions that the first screen does not show, each a chunk of its own loaded when the
// region is first shown: the Insights tab, the macro library, the world model and the Schedule,
// History and Skills tabs. The settings dialog's frame stays in the frame's chunk, so it opens on
// its tab at once; its tabs' sections load with each tab's first showing (settingsDialog/lazySection.ts).

import type { InsightsServices } from "./insights/insightsServices";
import { lazyRegion } from "../ui/lazyRegion";
import type { MacrosViewProps } from "../macros/views/MacrosView";
import type { MissionPanelsTabProps } from "../missions/views/MissionPanelsTab";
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

export const LazyMissionPanelsTab = lazyRegion<MissionPanelsTabProps>("Loading the mission panels", () =>
  import("../missions/views/MissionPanelsTab").then((module) => module.MissionPanelsTab),
);
