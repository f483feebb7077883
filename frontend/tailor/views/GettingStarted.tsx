// The start view: the ways to teach Tailor, the usage collection's switch, and the drop zone.

import { useState } from "react";
import type { DropZoneProps } from "./DropZone";
import { DropZone } from "./DropZone";

export interface UsagePreview {
  enabled: boolean;
  macros: number;
  repeatedMissions: number;
}

export interface GettingStartedProps extends DropZoneProps {
  usage: UsagePreview | null;
  onLearnFromUse: (on: boolean) => Promise<void>;
  hasProcesses: boolean;
  onSkip: () => void;
  onExplore: () => void;
  onTell?: () => void;
  /** Absent where the product tour is not offered. */
  onTour?: () => void;
}

const CARD = "rounded border border-zinc-800 p-3 text-xs text-zinc-300";
const WAY = "mt-2 rounded border border-zinc-700 px-2 py-1 text-xs text-zinc-100 hover:bg-zinc-800";

export function GettingStarted({
  usage,
  onLearnFromUse,
  hasProcesses,
  onSkip,
  onExplore,
  onTell,
  onTour,
  ...drop
}: GettingStartedProps) {
  const [learning, setLearning] = useState(usage?.enabled ?? false);
  return (
    <section className="flex flex-col gap-3" data-testid="tailor-start">
      <div className="grid grid-cols-3 gap-2">
        <div className={CARD}>
          <h3 className="font-medium text-zinc-100">Tell it</h3>
          <p>Type or dictate how a routine goes.</p>
          {onTell && (
            <button type="button" className={WAY} onClick={onTell}>
              Tell it
            </button>
          )}
        </div>
        <div className={CARD}>
          <h3 className="font-medium text-zinc-100">Show it</h3>
          <p>Record a narrated tour of the task.</p>
          {onTour && (
            <button type="button" className={WAY} onClick={onTour}>
              Show it
            </button>
          )}
        </div>
        <div className={CARD}>
          <h3 className="font-medium text-zinc-100">Learn from what you do</h3>
          {usage && (
            <p>
              {usage.macros} usable macro(s) · {usage.repeatedMissions} repeated mission(s)
            </p>
          )}
          <label className="mt-1 flex items-center gap-2">
            <input
              type="checkbox"
              checked={learning}
              onChange={(event) => {
                const on = event.target.checked;
                setLearning(on);
                onLearnFromUse(on).catch(() => setLearning(!on));
              }}
            />
            Learn from my macros and runs
          </label>
        </div>
      </div>
      <DropZone {...drop} />
      <div className="flex gap-2">
        <button type="button" className="rounded border border-zinc-700 px-2 py-1 text-xs" onClick={onSkip}>
          Skip for now
        </button>
        {hasProcesses && (
          <button type="button" className="rounded border border-zinc-700 px-2 py-1 text-xs" onClick={onExplore}>
            Explore what Tailor found
          </button>
        )}
      </div>
    </section>
  );
}
