import { EmptyState } from "./EmptyState";

export interface PlanDockProps {
  dockRight: boolean;
  autoApprove: boolean;
  onAutoApprove: (on: boolean) => void;
  onToggleDock: () => void;
}

export function PlanDock({ dockRight, autoApprove, onAutoApprove, onToggleDock }: PlanDockProps) {
  return (
    <div
      className={`m-2 flex flex-col gap-2 rounded border border-zinc-800 p-3 text-xs ${dockRight ? "w-80" : "h-40"}`}
    >
      <div className="flex items-center justify-between">
        <span className="text-zinc-400">Plan</span>
        <div className="flex items-center gap-3">
          <label className="flex items-center gap-1">
            <input
              id="auto-approve"
              type="checkbox"
              checked={autoApprove}
              onChange={(event) => onAutoApprove(event.target.checked)}
            />
            Auto-approve
          </label>
          <button type="button" className="rounded border border-zinc-800 px-2 py-0.5" onClick={onToggleDock}>
            {dockRight ? "Dock bottom" : "Dock right"}
          </button>
        </div>
      </div>
      <EmptyState text="No plan loaded" className="flex-1" />
    </div>
  );
}
