// Live Mode in the Define tab arrives as its own chunk the first time the tab shows it, and Live
// Mode's services are built then too; a spinner stands in meanwhile.

import { lazyAreaRegion } from "../../../ui/lazyRegion";
import type { LiveDefineViewProps } from "./LiveDefineView";

export const LazyLiveDefineView = lazyAreaRegion<LiveDefineViewProps>("Loading Live Mode", () =>
  import("./LiveDefineView").then((module) => module.LiveDefineView),
);
