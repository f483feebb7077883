import { RefreshCw } from "lucide-react";
import { useCallback, useEffect, useState } from "react";
import type { DesktopSession } from "../../desktop/desktopSessions";
import type { TrackedWindow } from "../../desktop/windowRegistry";
import { errorText } from "../../common/errorText";
import { EmptyState } from "../EmptyState";
import type { DesktopWindowSource } from "./windowListModel";

/** One row per native window with Track / Stop; Refresh asks the desktop for the list again. */
export function DesktopWindowList({ desktop }: { desktop: DesktopWindowSource }) {
  const [windows, setWindows] = useState<TrackedWindow[]>(() => desktop.getNativeWindowsSnapshot());
  const [sessions, setSessions] = useState<DesktopSession[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  useEffect(() => desktop.subscribe(setSessions), [desktop]);

  const refresh = useCallback(async () => {
    setBusy(true);
    const result = await desktop.refreshNativeWindows();
    setBusy(false);
    setError(result.ok ? null : (result.error ?? "Could not refresh OS windows."));
    setWindows(desktop.getNativeWindowsSnapshot());
  }, [desktop]);

  useEffect(() => void refresh(), [refresh]);

  const tracked = new Set(sessions.map((session) => session.target_window_id));
  const track = async (id: string) => {
    try {
      await desktop.startSession(id);
      setError(null);
    } catch (failure) {
      setError(errorText(failure));
    }
  };

  return (
    <div className="flex min-h-0 flex-1 flex-col gap-2 p-2 text-xs">
      <div className="flex items-center justify-between">
        <span className="text-zinc-400">OS windows</span>
        <button
          type="button"
          className="flex items-center gap-1 rounded border border-zinc-800 px-2 py-0.5 hover:bg-zinc-800"
          disabled={busy}
          onClick={() => void refresh()}
        >
          <RefreshCw size={12} /> Refresh
        </button>
      </div>
      {error && <p className="text-red-400">{error}</p>}
      {windows.length === 0 ? (
        <EmptyState text="No windows listed" className="flex-1" />
      ) : (
        <ul className="flex flex-col gap-1 overflow-y-auto" aria-label="OS windows">
          {windows.map((window) => {
            const on = tracked.has(window.id);
            return (
              <li
                key={window.id}
                data-window-id={window.id}
                className="flex items-center gap-2 rounded border border-zinc-800 px-2 py-1"
              >
                <div className="min-w-0 flex-1">
                  <div className="truncate text-zinc-200" title={window.title}>
                    {window.title || window.id}
                  </div>
                  <div className="truncate text-zinc-500">{window.process_name}</div>
                </div>
                <button
                  type="button"
                  className={`rounded px-2 py-0.5 ${on ? "bg-zinc-800 text-zinc-200" : "bg-teal-700 text-white"}`}
                  onClick={() => (on ? desktop.stopSession(window.id) : void track(window.id))}
                >
                  {on ? "Stop" : "Track"}
                </button>
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}
