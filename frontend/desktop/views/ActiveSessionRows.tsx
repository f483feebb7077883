// The side panel's active host sessions: Focus, Mirror or "Stop mirror", and stop for each; a
// screen-capture session is its own preview and offers no mirror.

import type { DesktopSession } from "../desktopSessions";
import { SIDE_PANEL_TEXT } from "./sidePanelModel";

export interface ActiveSessionRowsProps {
  sessions: readonly DesktopSession[];
  hasMirror(windowId: string): boolean;
  onFocus(windowId: string): void;
  onMirror(windowId: string): void;
  onStopMirror(windowId: string): void;
  onStop(windowId: string): void;
}

const BUTTON = "rounded border border-zinc-700 px-1.5 py-0.5 hover:bg-zinc-800";

export function ActiveSessionRows(props: ActiveSessionRowsProps) {
  const { sessions } = props;
  if (sessions.length === 0) return <p className="text-zinc-500">No windows tracked.</p>;
  return (
    <ul className="flex flex-col gap-1" aria-label="Active Sessions">
      {sessions.map((session) => {
        const id = session.target_window_id;
        const native = id.startsWith("native_");
        return (
          <li key={id} data-session-window={id} className="rounded border border-teal-900 px-2 py-1">
            <div className="truncate text-zinc-200" title={session.target_title}>
              {session.target_title || id}
            </div>
            <div className="truncate text-zinc-500">{session.target_process}</div>
            <div className="mt-1 flex flex-wrap gap-1">
              <button type="button" className={BUTTON} onClick={() => props.onFocus(id)}>
                Focus
              </button>
              {native &&
                (props.hasMirror(id) ? (
                  <button type="button" className={BUTTON} onClick={() => props.onStopMirror(id)}>
                    Stop mirror
                  </button>
                ) : (
                  <button type="button" className={BUTTON} onClick={() => props.onMirror(id)}>
                    Mirror
                  </button>
                ))}
              <button type="button" className={BUTTON} onClick={() => props.onStop(id)}>
                Stop
              </button>
            </div>
            {!native && <p className="mt-1 text-zinc-500">{SIDE_PANEL_TEXT.screenCaptureSession}</p>}
          </li>
        );
      })}
    </ul>
  );
}
