// The Desktop Control side panel: the OS windows with Track, the active sessions with their
// mirrors, STOP ALL, a standalone screen capture and the DevTools browser.

import { USER } from "../dispatchGate";
import { RefreshCw } from "lucide-react";
import { useCallback, useMemo, useState } from "react";
import { errorText } from "../../common/errorText";
import { useService } from "../../ui/useService";
import { ActiveSessionRows } from "./ActiveSessionRows";
import { AvailableWindowRows } from "./AvailableWindowRows";
import type { DesktopViewsServices } from "./desktopViewsServices";
import {
  SIDE_PANEL_TEXT,
  loadRecentWindows,
  orderWindowRows,
  refreshText,
  rememberRecent,
  saveRecentWindows,
  visibleRows,
} from "./sidePanelModel";
import { useDebugBrowser } from "./useDebugBrowser";
import { usePeriodicRefresh } from "./usePeriodicRefresh";

interface Status {
  notice?: string;
  error?: string;
}

const BUTTON = "rounded border border-zinc-700 px-2 py-0.5 hover:bg-zinc-800 disabled:opacity-50";

export function DesktopControlSidePanel({ services }: { services: DesktopViewsServices }) {
  const { desktop, storage, timers, now } = services;
  const debug = useDebugBrowser(services.debugBrowser, timers);
  const windows = useService(
    useCallback((listener) => desktop.subscribeToWindows(() => listener()), [desktop]),
    () => desktop.getNativeWindowsSnapshot(),
  );
  const sessions = useService(
    useCallback((listener) => desktop.subscribe(() => listener()), [desktop]),
    () => desktop.getAllSessionsSync().filter((session) => session.scope !== "environment"),
  );
  const [recent, setRecent] = useState(() => loadRecentWindows(storage()));
  const [selected, setSelected] = useState<ReadonlySet<string>>(new Set());
  const [allOs, setAllOs] = useState(true);
  const [status, setStatus] = useState<Status>({});

  const { check } = debug;
  const autoRefresh = useCallback(() => {
    void desktop.refreshNativeWindows();
    void check();
  }, [desktop, check]);
  usePeriodicRefresh(autoRefresh, timers);

  const tracked = useMemo(() => new Set(sessions.map((s) => s.target_window_id)), [sessions]);
  const rows = visibleRows(orderWindowRows(windows, tracked, recent), allOs, selected);

  const refresh = async () => {
    const result = await desktop.refreshNativeWindows();
    setStatus(result.ok ? { notice: refreshText(result) } : { error: refreshText(result) });
    void check();
  };

  const track = async (ids: ReadonlySet<string>) => {
    const chosen = windows.filter((w) => ids.has(w.id) && !tracked.has(w.id));
    // One native window gets its mirror: the picker is asked here, in the click, before the
    // tracking below awaits anything, since the webview opens it only inside the click's gesture.
    const toMirror =
      chosen.length === 1 && chosen[0].id.startsWith("native_") && !desktop.hasMirrorCapture(chosen[0].id);
    const picking = toMirror ? desktop.askForMirror() : null;
    if (picking) setStatus({ notice: SIDE_PANEL_TEXT.mirrorAutoOpen });
    const started: typeof chosen = [];
    const failures: string[] = [];
    // One refused window does not stop the others.
    for (const window of chosen) {
      try {
        await desktop.startSession(window.id);
        started.push(window);
      } catch (failure) {
        failures.push(`${window.title || window.id}: ${errorText(failure)}`);
      }
    }
    setSelected((current) => new Set([...current].filter((id) => !ids.has(id))));
    if (started.length > 0) {
      const next = rememberRecent(recent, started, now());
      setRecent(next);
      saveRecentWindows(storage(), next);
    }
    const error = failures.join("\n") || undefined;
    if (!picking) return setStatus({ error });
    // The window's tracking failed: the stream picked for it is stopped when it comes.
    if (started.length === 0) return void desktop.discardPick(picking).then(() => setStatus({ error }));
    setStatus({ notice: SIDE_PANEL_TEXT.mirrorAutoOpen, error });
    const mirror = await desktop.addCaptureForSession(started[0].id, picking);
    // The dialog the hint promises will not open: the refusal takes the hint's place.
    if (!mirror.ok) setStatus({ error: mirror.error });
  };

  const mirror = async (windowId: string) => {
    const result = await desktop.addCaptureForSession(windowId);
    setStatus(result.ok ? { notice: SIDE_PANEL_TEXT.mirrorDone } : { error: result.error });
  };
  const capture = async () => {
    const result = await desktop.addRealWindow();
    setStatus(result.ok ? {} : { error: result.error });
  };
  const toggle = (id: string) =>
    setSelected((current) => {
      const next = new Set(current);
      if (!next.delete(id)) next.add(id);
      return next;
    });

  return (
    <div className="flex min-h-0 flex-1 flex-col gap-2 overflow-y-auto p-2 text-xs" data-onboarding="desktop-control">
      <div className="flex items-center gap-1">
        <span className="flex-1 font-semibold text-zinc-300">Desktop Control</span>
        <button type="button" className={`${BUTTON} flex items-center gap-1`} onClick={() => void refresh()}>
          <RefreshCw size={12} /> Refresh
        </button>
        <button
          type="button"
          className="rounded bg-red-700 px-2 py-0.5 font-semibold text-white hover:bg-red-600"
          onClick={() => desktop.emergencyStop()}
        >
          STOP ALL
        </button>
      </div>
      {status.notice && <p className="text-zinc-300">{status.notice}</p>}
      {status.error && <p className="whitespace-pre-line text-red-400">{status.error}</p>}
      <h3 className="text-zinc-400">Active Sessions</h3>
      <ActiveSessionRows
        sessions={sessions}
        hasMirror={(id) => desktop.hasMirrorCapture(id)}
        onFocus={(id) => void desktop.executeAction("focus", { windowId: id }, USER)}
        onMirror={(id) => void mirror(id)}
        onStopMirror={(id) => desktop.stopMirrorForNativeSession(id)}
        onStop={(id) => desktop.stopSession(id)}
      />
      <div className="flex items-center gap-1">
        <h3 className="flex-1 text-zinc-400">Available Windows</h3>
        <label className="flex items-center gap-1 text-zinc-400">
          <input type="checkbox" checked={allOs} onChange={() => setAllOs((on) => !on)} /> All OS
        </label>
        <button type="button" className={BUTTON} onClick={() => void capture()}>
          Capture
        </button>
        <button type="button" className={BUTTON} disabled={selected.size === 0} onClick={() => void track(selected)}>
          Track
        </button>
      </div>
      <AvailableWindowRows
        rows={rows}
        selected={selected}
        cdpReachable={debug.reachable === true}
        onToggle={toggle}
        onTrack={(id) => void track(new Set([id]))}
        onStop={(id) => desktop.stopSession(id)}
      />
      {debug.enabled && (
        <div className="flex flex-col gap-1 rounded border border-zinc-800 p-2" aria-label="DevTools browser">
          <span className="text-zinc-400">
            {debug.reachable
              ? `A debug browser answers on port ${debug.port}.`
              : `No debug browser answers on port ${debug.port}.`}
          </span>
          <button type="button" className={BUTTON} onClick={() => void debug.launch()}>
            Launch debug browser
          </button>
          {debug.error && <p className="text-red-400">{debug.error}</p>}
        </div>
      )}
    </div>
  );
}
