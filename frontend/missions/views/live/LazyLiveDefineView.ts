// Live Mode in the Define tab arrives as its own chunk the first time the tab shows it.

import { lazyRegion } from "../../../ui/lazyRegion";
import type { LiveDefineViewProps } from "./LiveDefineView";

export const LazyLiveDefineView = lazyRegion<LiveDefineViewProps>("Loading Live Mode", () =>
  import("./LiveDefineView").then((module) => module.LiveDefineView),
);
