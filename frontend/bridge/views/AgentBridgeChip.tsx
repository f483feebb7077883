import { useEffect, useRef, useState } from "react";
import { Bot } from "lucide-react";
import { useService } from "../../ui/useService";
import type { AgentBridgeHost } from "../agentBridgeHost";
import { activeAgents, agentTitle } from "./bridgeViewModel";

export interface AgentBridgeChipProps {
  host: Pick<AgentBridgeHost, "getState" | "subscribe" | "killSwitch">;
  now: () => number;
  openSettings: () => void;
}

/** The header's chip while the bridge is enabled, with its pop-over of active agents. */
export function AgentBridgeChip({ host, now, openSettings }: AgentBridgeChipProps) {
  const state = useService(host.subscribe, host.getState);
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const onDown = (event: MouseEvent) => {
      if (!root.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener("mousedown", onDown);
    return () => document.removeEventListener("mousedown", onDown);
  }, [open]);

  const active = activeAgents(state.sessions, now());
  const title = state.running
    ? `Agent Bridge on — ${active.length} active agent(s)`
    : "Agent Bridge enabled but not running";
  const badge = state.pendingApprovals > 0 ? "!" : String(active.length);
  const address = state.running && state.port !== null ? `127.0.0.1:${state.port}` : (state.error ?? "Starting…");
  return (
    <div ref={root} className="relative">
      <button
        type="button"
        title={title}
        data-state={state.running ? "running" : "stopped"}
        className={`flex items-center gap-1 rounded border px-2 py-1 text-xs ${
          state.running
            ? "border-emerald-700 bg-emerald-900/40 text-emerald-300"
            : "border-amber-700 bg-amber-900/40 text-amber-300"
        }`}
        onClick={() => setOpen((shown) => !shown)}
      >
        <Bot size={14} /> Agents
        <span
          className={`rounded-full px-1 text-[9px] ${state.pendingApprovals > 0 ? "bg-red-600 text-white" : "bg-zinc-700"}`}
        >
          {badge}
        </span>
      </button>
      {open && (
        <div
          role="dialog"
          aria-label="Agent Bridge"
          className="absolute right-0 top-full z-50 mt-1 w-72 space-y-2 rounded border border-zinc-700 bg-zinc-950 p-3 text-xs shadow-xl"
        >
          <div className="font-semibold">Agent Bridge</div>
          <div className={state.error ? "text-red-400" : "font-mono text-zinc-400"}>{address}</div>
          {active.length === 0 ? (
            <p className="text-zinc-500">No agent active in the last 5 minutes.</p>
          ) : (
            <ul className="space-y-0.5">
              {active.map((session) => (
                <li key={session.key} className="flex justify-between">
                  <span>{agentTitle(session)}</span>
                  <span className="text-zinc-400">{session.tier}</span>
                </li>
              ))}
            </ul>
          )}
          <div className="flex justify-between gap-2">
            <button
              type="button"
              className="rounded border border-zinc-700 px-2 py-1 hover:bg-zinc-800"
              onClick={() => {
                setOpen(false);
                openSettings();
              }}
            >
              Settings
            </button>
            <button
              type="button"
              title="Stop agent runs, deny pending approvals, revoke the token and turn the bridge off"
              className="rounded border border-red-800 px-2 py-1 text-red-300 hover:bg-red-950"
              onClick={() => {
                setOpen(false);
                void host.killSwitch();
              }}
            >
              Disconnect all
            </button>
          </div>
        </div>
      )}
    </div>
  );
}
