// While a Tailor tour records and the panel is closed, a floating button brings the tour back.
// The frame follows the tour only once Tailor has been opened, so the tour's chunk is not loaded
// before anyone could have started one.

import { useEffect, useState } from "react";
import type { TourState } from "../tour/tourTypes";
import type { PanelTourService } from "./tailorPanelServices";

export type TourSource = Pick<PanelTourService, "subscribe">;

export interface TailorTourIndicatorProps {
  load?: () => Promise<TourSource>;
  tailorOpen: boolean;
  onOpen: () => void;
}

const showsIndicator = (state: TourState | null): state is TourState =>
  state?.status === "recording" || state?.status === "paused" || state?.status === "finishing";

export const tourIndicatorText = (paused: boolean) => `Tailor tour ${paused ? "paused" : "recording"} · open to finish`;

export function TailorTourIndicator({ load, tailorOpen, onOpen }: TailorTourIndicatorProps) {
  const [armed, setArmed] = useState(false);
  const [state, setState] = useState<TourState | null>(null);
  useEffect(() => {
    if (tailorOpen) setArmed(true);
  }, [tailorOpen]);
  useEffect(() => {
    if (!armed || !load) return;
    let stop: (() => void) | null = null;
    let live = true;
    load().then(
      (source) => {
        if (live) stop = source.subscribe(setState);
      },
      () => undefined,
    );
    return () => {
      live = false;
      stop?.();
    };
  }, [armed, load]);

  if (tailorOpen || !showsIndicator(state)) return null;
  return (
    <button
      type="button"
      data-testid="tailor-tour-indicator"
      className="fixed bottom-4 right-4 z-40 flex items-center gap-2 rounded-full border border-red-500/60 bg-zinc-900 px-3 py-1.5 text-xs text-zinc-100 shadow-lg hover:bg-zinc-800"
      onClick={onOpen}
    >
      <span
        className={`h-2 w-2 rounded-full ${state.status === "paused" ? "bg-amber-400" : "animate-pulse bg-red-500"}`}
      />
      {tourIndicatorText(state.status === "paused")}
    </button>
  );
}
