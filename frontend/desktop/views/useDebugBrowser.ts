// Whether a DevTools browser answers on the settings' port, and the launch of one: the command
// interpreter starts it with its own profile, and the port is checked again a moment later.

import { useCallback, useEffect, useRef, useState } from "react";
import type { TimerApi } from "../../common/clock";
import { errorText } from "../../common/errorText";
import type { DebugBrowserAccess } from "./desktopViewsServices";
import { SIDE_PANEL_TEXT, debugBrowserArguments } from "./sidePanelModel";

/** A started browser needs a moment before its DevTools port answers. */
export const DEBUG_BROWSER_RECHECK_MS = 1500;

export interface DebugBrowserState {
  enabled: boolean;
  port: number;
  /** Null until the first check answered. */
  reachable: boolean | null;
  error: string | null;
  check(): Promise<void>;
  launch(): Promise<void>;
}

export function useDebugBrowser(access: DebugBrowserAccess, timers: TimerApi): DebugBrowserState {
  const { cdpEnabled: enabled, port } = access.settings();
  const [reachable, setReachable] = useState<boolean | null>(null);
  const [error, setError] = useState<string | null>(null);
  const recheck = useRef<unknown>(null);

  const check = useCallback(async () => {
    if (!enabled) return setReachable(null);
    let targets: readonly unknown[] = [];
    try {
      targets = await access.listTargets(port);
    } catch {
      // An unreachable port lists nothing.
    }
    setReachable(targets.length > 0);
  }, [access, enabled, port]);

  useEffect(
    () => () => {
      if (recheck.current !== null) timers.clearTimeout(recheck.current);
    },
    [timers],
  );

  const launch = useCallback(async () => {
    setError(null);
    try {
      const result = await access.execute(debugBrowserArguments(port));
      if (result.code !== 0) return setError(result.stderr.trim() || SIDE_PANEL_TEXT.launchFailed);
    } catch (failure) {
      return setError(errorText(failure) || SIDE_PANEL_TEXT.launchFailed);
    }
    if (recheck.current !== null) timers.clearTimeout(recheck.current);
    recheck.current = timers.setTimeout(() => {
      recheck.current = null;
      void check();
    }, DEBUG_BROWSER_RECHECK_MS);
  }, [access, port, timers, check]);

  return { enabled, port, reachable, error, check, launch };
}
