import { ChevronLeft, ChevronRight } from "lucide-react";
import type { FrameLayout, FrameLayoutSnapshot } from "./frameLayout";
import { leftPanelWidth } from "./frameLayout";
import { EmptyState } from "../ui/EmptyState";
import { DesktopControlSidePanel } from "../desktop/views/DesktopControlSidePanel";
import type { DesktopViewsServices } from "../desktop/views/desktopViewsServices";
import { ExecutionModePanel } from "../workspaces/views/ExecutionModePanel";
import type { WorkspacePanelServices } from "../workspaces/views/workspacePanelServices";

export interface DesktopControlPanelProps {
  layout: FrameLayout;
  snapshot: FrameLayoutSnapshot;
  desktopViews?: DesktopViewsServices;
  workspacePanel?: WorkspacePanelServices;
}

export function DesktopControlPanel({ layout, snapshot, desktopViews, workspacePanel }: DesktopControlPanelProps) {
  const collapsed = snapshot.leftCollapsed;
  const desktopPanel = desktopViews ? (
    <DesktopControlSidePanel services={desktopViews} />
  ) : (
    <EmptyState text="No windows listed" className="m-2 flex-1" />
  );
  return (
    <aside className="flex shrink-0 flex-col border-r border-zinc-800" style={{ width: leftPanelWidth(snapshot) }}>
      <button
        type="button"
        className="flex h-9 items-center gap-2 px-2 text-xs text-zinc-400 hover:bg-zinc-900"
        onClick={() => layout.toggleLeft()}
        title="Desktop"
      >
        {collapsed ? <ChevronRight size={14} /> : <ChevronLeft size={14} />}
        {collapsed ? <span className="[writing-mode:vertical-rl]">Desktop</span> : <span>Desktop Control</span>}
      </button>
      {!collapsed &&
        (workspacePanel ? <ExecutionModePanel services={workspacePanel} desktopPanel={desktopPanel} /> : desktopPanel)}
    </aside>
  );
}
