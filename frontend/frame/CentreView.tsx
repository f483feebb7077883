import type { FrameLayout, FrameLayoutSnapshot } from "./frameLayout";
import { PlanDock, type PlanDockProps } from "./planDock/PlanDock";
import { EmptyState } from "./EmptyState";

export interface CentreViewProps extends Omit<PlanDockProps, "dockRight" | "onToggleDock"> {
  layout: FrameLayout;
  snapshot: FrameLayoutSnapshot;
}

/** The desktop view with the plan dock below it or at its right. */
export function CentreView({ layout, snapshot, ...dock }: CentreViewProps) {
  const dockRight = snapshot.dockRight;
  return (
    <div className={`flex min-h-0 flex-1 ${dockRight ? "flex-row" : "flex-col"}`}>
      <EmptyState text="No window selected" className="m-2 flex-1" />
      <PlanDock {...dock} dockRight={dockRight} onToggleDock={() => layout.toggleDock()} />
    </div>
  );
}
