import { useEffect, useRef, useState } from "react";
import type { TimerApi } from "../../common/clock";
import { useService } from "../../ui/useService";
import type { AgentApprovalQueue } from "../agentApprovalQueue";
import { NAMES_UNVERIFIED, secondsLeft } from "./bridgeViewModel";

export interface AgentApprovalDialogProps {
  approvals: Pick<AgentApprovalQueue, "subscribe" | "list" | "decide">;
  now: () => number;
  timers: TimerApi;
}

const COUNTDOWN_MS = 1000;

/** Counts down once a second while a request is shown. */
function useSecondTick(timers: TimerApi, active: boolean): void {
  const [, setTick] = useState(0);
  useEffect(() => {
    if (!active) return;
    let handle: unknown = null;
    const next = () => {
      handle = timers.setTimeout(() => {
        setTick((n) => n + 1);
        next();
      }, COUNTDOWN_MS);
    };
    next();
    return () => timers.clearTimeout(handle);
  }, [timers, active]);
}

/** The oldest request an agent waits on, over every view, until the user decides or it expires. */
export function AgentApprovalDialog({ approvals, now, timers }: AgentApprovalDialogProps) {
  const pending = useService(approvals.subscribe, () => approvals.list());
  const request = pending[0];
  const denyButton = useRef<HTMLButtonElement>(null);
  useSecondTick(timers, request !== undefined);
  // The safe answer has the focus on opening and for each new request, so a stray Enter denies.
  useEffect(() => denyButton.current?.focus(), [request?.id]);
  if (!request) return null;

  const tier = request.kind === "tier_upgrade";
  const left = secondsLeft(request.expiresAt, now());
  const title = tier ? "An agent is asking for more access" : "An agent wants to do something consequential";
  const decide = (approve: boolean) => approvals.decide(request.id, approve);
  return (
    <div className="fixed inset-0 z-[200] flex items-center justify-center bg-black/70">
      <div
        role="alertdialog"
        aria-modal="true"
        aria-label={title}
        className="w-[28rem] space-y-3 rounded-lg border border-zinc-700 bg-zinc-950 p-4 text-zinc-200 shadow-xl"
      >
        <div className="flex items-baseline justify-between gap-2">
          <h2 className="text-sm font-semibold">{title}</h2>
          {pending.length > 1 && <span className="text-xs text-amber-300">+{pending.length - 1} more waiting</span>}
        </div>
        <p className="text-xs text-zinc-400">
          Agent <span className="font-medium text-zinc-200">{request.agentName}</span>
          {request.windowTitle && <span className="block">in {request.windowTitle}</span>}
        </p>
        <p className="text-sm">{request.summary}</p>
        {request.categories.length > 0 && (
          <div className="flex flex-wrap gap-1">
            {request.categories.map((category) => (
              <span key={category} className="rounded-full bg-amber-900/60 px-2 py-0.5 text-[11px] text-amber-200">
                {category}
              </span>
            ))}
          </div>
        )}
        {request.details.length > 0 && (
          <ul className="list-disc space-y-0.5 pl-5 text-xs text-zinc-400">
            {request.details.map((detail, index) => (
              <li key={index}>{detail}</li>
            ))}
          </ul>
        )}
        {tier && <p className="text-xs text-zinc-500">{NAMES_UNVERIFIED}</p>}
        <p className="text-xs text-zinc-500">
          {left === null ? "Expiring…" : `Expires in ${left}s — if you do nothing, nothing happens.`}
        </p>
        <div className="flex justify-end gap-2">
          <button
            ref={denyButton}
            type="button"
            className="rounded border border-zinc-600 px-3 py-1 text-xs hover:bg-zinc-800"
            onClick={() => decide(false)}
          >
            {tier ? "Keep current tier" : "Deny"}
          </button>
          <button
            type="button"
            className="rounded bg-teal-700 px-3 py-1 text-xs font-medium hover:bg-teal-600"
            onClick={() => decide(true)}
          >
            {tier ? `Grant ${request.requestedTier ?? ""}` : "Approve"}
          </button>
        </div>
      </div>
    </div>
  );
}
