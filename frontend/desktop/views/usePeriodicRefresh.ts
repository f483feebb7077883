// Runs a refresh when the view opens, every interval while the page is visible, and whenever the
// page becomes visible again; it stops when the view is removed.

import { useEffect } from "react";
import type { TimerApi } from "../../common/clock";

export const SIDE_PANEL_REFRESH_MS = 20000;

const pageHidden = () => typeof document !== "undefined" && document.visibilityState === "hidden";

export function usePeriodicRefresh(refresh: () => void, timers: TimerApi, intervalMs = SIDE_PANEL_REFRESH_MS): void {
  useEffect(() => {
    let handle: unknown = null;
    const schedule = () => {
      handle = timers.setTimeout(() => {
        if (!pageHidden()) refresh();
        schedule();
      }, intervalMs);
    };
    const onVisibility = () => {
      if (!pageHidden()) refresh();
    };
    refresh();
    schedule();
    document.addEventListener("visibilitychange", onVisibility);
    return () => {
      timers.clearTimeout(handle);
      document.removeEventListener("visibilitychange", onVisibility);
    };
  }, [refresh, timers, intervalMs]);
}
