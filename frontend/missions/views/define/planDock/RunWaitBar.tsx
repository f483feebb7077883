import { useEffect, useState } from "react";
import type { TimerApi } from "../../../../common/clock";
import { type RunWait, type RunWaitService, describeRunWaitCountdown } from "../../../../plan/runWaitService";

export type RunWaitSource = Pick<RunWaitService, "subscribe">;

const TICK_MS = 100;

export interface RunWaitBarProps {
  waits: RunWaitSource;
  /** "Continue now": the engine ends the wait and logs that it did. */
  onContinue: () => void;
  timers: TimerApi;
  now: () => number;
}

/** The active run wait as a countdown bar with "Continue now" when it can be skipped. */
export function RunWaitBar({ waits, onContinue, timers, now }: RunWaitBarProps) {
  const [wait, setWait] = useState<RunWait | null>(null);
  const [, setTick] = useState(0);
  useEffect(() => waits.subscribe(setWait), [waits]);
  useEffect(() => {
    if (!wait) return;
    const timer = timers.setTimeout(() => setTick((n) => n + 1), TICK_MS);
    return () => timers.clearTimeout(timer);
  });
  if (!wait) return null;
  const countdown = describeRunWaitCountdown(wait, now());
  return (
    <div
      role="timer"
      aria-label={countdown.label}
      title={countdown.explanation}
      className="flex flex-col gap-1 text-[11px]"
    >
      <div className="flex items-center gap-2">
        <span className="text-zinc-200">{countdown.label}</span>
        {countdown.stepId && <span className="font-mono text-zinc-500">{countdown.stepId}</span>}
        <span className="ml-auto text-zinc-400">
          {countdown.remaining} / {countdown.total}
        </span>
        {countdown.continueLabel && (
          <button type="button" className="rounded border border-zinc-700 px-1.5" onClick={onContinue}>
            {countdown.continueLabel}
          </button>
        )}
      </div>
      <div className="h-1 rounded bg-zinc-800">
        <div className="h-1 rounded bg-sky-500" style={{ width: `${Math.round(countdown.progress * 100)}%` }} />
      </div>
    </div>
  );
}
