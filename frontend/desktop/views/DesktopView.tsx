// The desktop view: one card per active session, host windows and workspace pages, laid out in
// the chosen mode; cards move to their places by CSS transitions.

import { USER } from "../dispatchGate";
import { useCallback, useEffect, useRef, useState } from "react";
import { useService } from "../../ui/useService";
import { WorkspacePagePreview, type WorkspacePagePreviewProps } from "../../workspaces/views/WorkspacePagePreview";
import type { DesktopSession } from "../desktopSessions";
import type { DesktopViewsServices } from "./desktopViewsServices";
import {
  DESKTOP_VIEW_MODES,
  DESKTOP_VIEW_MODE_LABELS,
  type DesktopViewMode,
  type Size,
  layoutCards,
  loadDesktopViewMode,
  saveDesktopViewMode,
} from "./desktopViewLayout";
import { HostCardPicture } from "./HostCardPicture";

export const NO_SESSIONS_TEXT = "Only tracked windows appear here — track a window in Desktop Control.";

export interface DesktopViewProps {
  services: DesktopViewsServices;
  /** The workspaces whose pages the workspace cards preview. */
  environments?: WorkspacePagePreviewProps["environments"];
  /** Opens Live Mode for a host window; without it the cards offer no LIVE. */
  onOpenLiveMode?: (windowId: string) => void;
}

const windowSize = (): Size =>
  typeof window === "undefined"
    ? { width: 1280, height: 800 }
    : { width: window.innerWidth, height: window.innerHeight };

/** The element's size, followed while it changes. */
function useMeasuredSize(): [React.RefObject<HTMLDivElement | null>, Size, Size] {
  const ref = useRef<HTMLDivElement>(null);
  const [area, setArea] = useState<Size>({ width: 800, height: 500 });
  const [page, setPage] = useState<Size>(windowSize);
  useEffect(() => {
    const measure = () => {
      const box = ref.current?.getBoundingClientRect();
      if (box && box.width > 0 && box.height > 0) setArea({ width: box.width, height: box.height });
      setPage(windowSize());
    };
    measure();
    window.addEventListener("resize", measure);
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(measure);
    if (ref.current) observer?.observe(ref.current);
    return () => {
      window.removeEventListener("resize", measure);
      observer?.disconnect();
    };
  }, []);
  return [ref, area, page];
}

function CardBody({ session, services, environments, onOpenLiveMode }: DesktopViewProps & { session: DesktopSession }) {
  const id = session.target_window_id;
  const workspace = session.scope === "environment";
  return (
    <>
      <div className="flex items-center gap-2 border-b border-zinc-800 px-2 py-1 text-xs">
        <span className="min-w-0 flex-1 truncate text-zinc-200" title={session.target_title}>
          {session.target_title || id}
        </span>
        <span className="rounded bg-teal-800 px-1 text-[10px] text-teal-100">
          {workspace ? "WORKSPACE" : "TRACKED"}
        </span>
        {!workspace && onOpenLiveMode && (
          <button
            type="button"
            title="Open Live Mode for this window"
            className="rounded border border-zinc-500 bg-zinc-800 px-1.5 text-[10px] font-semibold text-zinc-100 shadow-sm hover:border-zinc-300 hover:bg-zinc-700"
            onClick={(event) => {
              event.stopPropagation();
              onOpenLiveMode(id);
            }}
          >
            LIVE
          </button>
        )}
      </div>
      <div className="min-h-0 flex-1">
        {!workspace ? (
          <HostCardPicture desktop={services.desktop} windowId={id} timers={services.timers} />
        ) : environments && session.environment_id ? (
          <WorkspacePagePreview
            environments={environments}
            environmentId={session.environment_id}
            surfaceId={id}
            timers={services.timers}
          />
        ) : null}
      </div>
    </>
  );
}

export function DesktopView(props: DesktopViewProps) {
  const { desktop, storage } = props.services;
  const sessions = useService(
    useCallback((listener) => desktop.subscribe(() => listener()), [desktop]),
    () => desktop.getAllSessionsSync(),
  );
  // A mirror added or ended changes the windows, not the sessions.
  useService(
    useCallback((listener) => desktop.subscribeToWindows(() => listener()), [desktop]),
    () => null,
  );
  const [mode, setMode] = useState<DesktopViewMode>(() => loadDesktopViewMode(storage()));
  const [ref, area, page] = useMeasuredSize();
  const places = layoutCards(mode, sessions.length, area, page);

  const choose = (next: DesktopViewMode) => {
    setMode(next);
    saveDesktopViewMode(storage(), next);
  };

  return (
    <section className="m-2 flex min-h-0 flex-1 flex-col gap-2" aria-label="Desktop view">
      <div className="flex gap-1 text-xs" role="group" aria-label="Layout">
        {DESKTOP_VIEW_MODES.map((option) => (
          <button
            key={option}
            type="button"
            aria-pressed={mode === option}
            className={`rounded px-2 py-0.5 ${mode === option ? "bg-zinc-700 text-zinc-100" : "text-zinc-400 hover:bg-zinc-900"}`}
            onClick={() => choose(option)}
          >
            {DESKTOP_VIEW_MODE_LABELS[option]}
          </button>
        ))}
      </div>
      <div ref={ref} className="relative min-h-0 flex-1 overflow-auto">
        {sessions.length === 0 && <p className="p-4 text-center text-xs text-zinc-500">{NO_SESSIONS_TEXT}</p>}
        {sessions.map((session, index) => {
          const place = places[index];
          const host = session.scope !== "environment";
          return (
            <article
              key={session.target_window_id}
              data-card-window={session.target_window_id}
              aria-label={session.target_title || session.target_window_id}
              className="absolute left-0 top-0 flex flex-col overflow-hidden rounded border border-zinc-700 bg-zinc-950 shadow-lg transition-[transform,width,height] duration-300 ease-out"
              style={{
                transform: `translate(${place.x}px, ${place.y}px)`,
                width: place.width,
                height: place.height,
                zIndex: place.z,
                cursor: host ? "pointer" : undefined,
              }}
              onClick={
                host
                  ? () => void desktop.executeAction("focus", { windowId: session.target_window_id }, USER)
                  : undefined
              }
            >
              <CardBody {...props} session={session} />
            </article>
          );
        })}
      </div>
    </section>
  );
}
