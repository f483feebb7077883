import { buildFingerprint } from "../../worldModel/worldState";
import type { WorldAnchor } from "../../worldModel/desktopWorldModelService";
import type { MacrosViewServices, MacrosViewSession } from "./macrosViewServices";

function anchorOf(services: MacrosViewServices, session: MacrosViewSession): WorldAnchor {
  const id = session.target_window_id;
  if (id.startsWith("native_")) {
    const anchor = services.world.getAnchorForNativeWindowId(id);
    if (anchor.location) return anchor;
  }
  return services.world.getAnchorForFingerprint(buildFingerprint(session.target_process, session.target_title));
}

/** One card per tracked window: what the world model knows of it, and how a recording reaches it. */
export function ScopedAnchors({ services, sessions }: { services: MacrosViewServices; sessions: MacrosViewSession[] }) {
  if (sessions.length === 0)
    return (
      <p className="text-xs text-zinc-500">
        Track windows in Desktop Control first — a recording covers the tracked windows.
      </p>
    );
  const hooks = services.osCapture.available();
  return (
    <ul className="space-y-1" aria-label="Scoped anchors">
      {sessions.map((session) => {
        const id = session.target_window_id;
        const anchor = anchorOf(services, session);
        const size = anchor.location?.boundsHint;
        return (
          <li key={id} className="rounded border border-zinc-800 p-2 text-xs" data-window={id}>
            <div className="font-medium text-zinc-200">{session.target_title || "Untitled window"}</div>
            <div className="flex flex-wrap gap-x-2 text-zinc-400">
              <span>{id}</span>
              <span>DWM {anchor.confidence}</span>
              {anchor.program?.name && <span>{anchor.program.name}</span>}
              {typeof anchor.site?.origin === "string" && <span>{anchor.site.origin}</span>}
              {size && (
                <span>
                  {size.width}×{size.height}
                </span>
              )}
              {hooks && id.startsWith("native_") && <span>OS hooks</span>}
              {id.startsWith("win_") && <span>capture only</span>}
            </div>
            {anchor.location?.fingerprint && (
              <div className="truncate text-zinc-500">{anchor.location.fingerprint}</div>
            )}
          </li>
        );
      })}
    </ul>
  );
}
