import type { FrameLayout, FrameLayoutSnapshot } from "./frameLayout";
import { PlanDock, type PlanDockProps } from "../missions/views/define/planDock/PlanDock";
import { EmptyState } from "../ui/EmptyState";
import { RegionBoundary } from "../ui/RegionBoundary";
import { DesktopView, type DesktopViewProps } from "../desktop/views/DesktopView";

export interface CentreViewProps extends Omit<PlanDockProps, "dockRight" | "onToggleDock"> {
  layout: FrameLayout;
  snapshot: FrameLayoutSnapshot;
  /** The desktop view's services; without them the centre says no window is selected. */
  desktopViews?: DesktopViewProps["services"];
  environments?: DesktopViewProps["environments"];
  /** Opens Live Mode for a host window; the desktop view's cards offer LIVE only with it. */
  onOpenLiveMode?: DesktopViewProps["onOpenLiveMode"];
}

/** The desktop view with the plan dock below it or at its right. */
export function CentreView({ layout, snapshot, desktopViews, environments, onOpenLiveMode, ...dock }: CentreViewProps) {
  const dockRight = snapshot.dockRight;
  return (
    <div className={`flex min-h-0 flex-1 ${dockRight ? "flex-row" : "flex-col"}`}>
      <RegionBoundary region="centre">
        {desktopViews ? (
          <DesktopView services={desktopViews} environments={environments} onOpenLiveMode={onOpenLiveMode} />
        ) : (
          <EmptyState text="No window selected" className="m-2 flex-1" />
        )}
      </RegionBoundary>
      <RegionBoundary region="planDock">
        <PlanDock {...dock} dockRight={dockRight} onToggleDock={() => layout.toggleDock()} />
      </RegionBoundary>
    </div>
  );
}
