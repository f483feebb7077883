// The scheduler's heartbeat: reconcile missed runs, tick at once, then every 30 s and whenever
// the page becomes visible. Ticks never overlap.

import type { SchedulerLike } from "./frameServices";

export const SCHEDULER_TICK_MS = 30000;

export function startSchedulerTimer(
  scheduler: SchedulerLike,
  page: Pick<Document, "addEventListener" | "removeEventListener" | "visibilityState">,
): () => void {
  let running = false;
  let stopped = false;
  const tick = async () => {
    if (running || stopped) return;
    running = true;
    try {
      await scheduler.tick();
    } catch {
      // the scheduler logs its own failures
    } finally {
      running = false;
    }
  };
  const onVisible = () => {
    if (page.visibilityState === "visible") void tick();
  };
  let interval: ReturnType<typeof setInterval> | null = null;
  void (async () => {
    try {
      await scheduler.reconcileMissedRuns();
    } catch {
      // as above
    }
    if (stopped) return;
    await tick();
    interval = setInterval(() => void tick(), SCHEDULER_TICK_MS);
  })();
  page.addEventListener("visibilitychange", onVisible);
  return () => {
    stopped = true;
    if (interval) clearInterval(interval);
    page.removeEventListener("visibilitychange", onVisible);
  };
}
