import type { FrameLayout, FrameLayoutSnapshot } from "./frameLayout";
import { PlanDock } from "./PlanDock";
import { EmptyState } from "./EmptyState";

export interface CentreViewProps {
  layout: FrameLayout;
  snapshot: FrameLayoutSnapshot;
  autoApprove: boolean;
  onAutoApprove: (on: boolean) => void;
}

/** The desktop view with the plan dock below it or at its right. */
export function CentreView({ layout, snapshot, autoApprove, onAutoApprove }: CentreViewProps) {
  const dockRight = snapshot.dockRight;
  return (
    <div className={`flex min-h-0 flex-1 ${dockRight ? "flex-row" : "flex-col"}`}>
      <EmptyState text="No window selected" className="m-2 flex-1" />
      <PlanDock
        dockRight={dockRight}
        autoApprove={autoApprove}
        onAutoApprove={onAutoApprove}
        onToggleDock={() => layout.toggleDock()}
      />
    </div>
  );
}
