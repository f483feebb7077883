// The Workspaces panel arrives as its own chunk the first time workspace mode shows it.

import { lazyRegion } from "../../ui/lazyRegion";
import type { WorkspacePanelProps } from "./WorkspacePanel";

export const LazyWorkspacePanel = lazyRegion<WorkspacePanelProps>("Loading the workspaces", () =>
  import("./WorkspacePanel").then((module) => module.WorkspacePanel),
);
