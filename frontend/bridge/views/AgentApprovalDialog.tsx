import { useEffect, useRef, useState } from "react";
import type { TimerApi } from "../../common/clock";
import { useService } from "../../ui/useService";
import type { AgentApprovalQueue } from "../agentApprovalQueue";
import { NAMES_UNVERIFIED, secondsLeft } from "./bridgeViewModel";

export interface AgentApprovalDialogProps {
  approvals: Pick<AgentApprovalQueue, "subscribe" | "list" | "decide" | "denyAll">;
  now: () => number;
  timers: TimerApi;
  /** The bridge's kill switch: stops agents' runs, denies everything and turns the bridge off. */
  killSwitch: () => void;
}

const COUNTDOWN_MS = 1000;
/** After the request shown changes, its answers wait this long, so a click meant for the last one misses. */
export const NEW_REQUEST_HOLD_MS = 1000;

/**
 * True for the first second after another request took the place of the one shown. A dialog that
 * opens on a request is answerable at once: only a swap under the user's pointer is a risk.
 */
function useNewRequestHold(timers: TimerApi, requestId: string | undefined): boolean {
  const [shown, setShown] = useState<{ id: string | undefined; replaced: boolean }>({ id: undefined, replaced: false });
  const [releasedId, setReleasedId] = useState<string | undefined>(undefined);
  if (requestId !== shown.id) setShown({ id: requestId, replaced: shown.id !== undefined && requestId !== undefined });
  const replaced = requestId !== shown.id ? shown.id !== undefined && requestId !== undefined : shown.replaced;
  useEffect(() => {
    if (requestId === undefined || !replaced) return;
    const handle = timers.setTimeout(() => setReleasedId(requestId), NEW_REQUEST_HOLD_MS);
    return () => timers.clearTimeout(handle);
  }, [timers, requestId, replaced]);
  return requestId !== undefined && replaced && releasedId !== requestId;
}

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
export function AgentApprovalDialog({ approvals, now, timers, killSwitch }: AgentApprovalDialogProps) {
  const pending = useService(approvals.subscribe, () => approvals.list());
  const request = pending[0];
  const denyButton = useRef<HTMLButtonElement>(null);
  useSecondTick(timers, request !== undefined);
  const held = useNewRequestHold(timers, request?.id);
  // The safe answer has the focus on opening and for each new request, so a stray Enter denies.
  useEffect(() => denyButton.current?.focus(), [request?.id]);
  if (!request) return null;

  const tier = request.kind === "tier_upgrade";
  const left = secondsLeft(request.expiresAt, now());
  const title = tier ? "An agent is asking for more access" : "An agent wants to do something consequential";
  const decide = (approve: boolean) => {
    if (!held) approvals.decide(request.id, approve);
  };
  return (
    <div className="fixed inset-0 z-[200] flex items-center justify-center bg-black/70 p-4">
      {/* Whatever the request holds, the dialog fits the window: its text scrolls, its answers stay on screen. */}
      <div
        role="alertdialog"
        aria-modal="true"
        aria-label={title}
        className="flex max-h-full w-[28rem] max-w-full flex-col gap-3 rounded-lg border border-zinc-700 bg-zinc-950 p-4 text-zinc-200 shadow-xl"
      >
        {held && <p className="text-[11px] font-semibold uppercase tracking-wide text-amber-300">New request</p>}
        <div className="flex items-baseline justify-between gap-2">
          <h2 className="text-sm font-semibold">{title}</h2>
          {pending.length > 1 && <span className="text-xs text-amber-300">+{pending.length - 1} more waiting</span>}
        </div>
        <p className="text-xs text-zinc-400">
          Agent <span className="font-medium text-zinc-200">{request.agentName}</span>
          {request.windowTitle && <span className="block">in {request.windowTitle}</span>}
        </p>
        <div
          className="min-h-0 shrink space-y-3 overflow-y-auto [overflow-wrap:anywhere]"
          data-testid="approval-request"
        >
          <p className="max-h-40 overflow-y-auto whitespace-pre-wrap text-sm">{request.summary}</p>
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
        </div>
        <p className="text-xs text-zinc-500">
          {left === null ? "Expiring…" : `Expires in ${left}s — if you do nothing, nothing happens.`}
        </p>
        <div className="flex shrink-0 items-center justify-between gap-2">
          <div className="flex gap-2">
            <button
              type="button"
              className="rounded border border-zinc-700 px-2 py-1 text-[11px] text-zinc-400 hover:bg-zinc-800"
              onClick={() => approvals.denyAll()}
            >
              Deny all
            </button>
            <button
              type="button"
              title="Stop agent runs, deny pending approvals, revoke the token and turn the bridge off"
              className="rounded border border-red-900 px-2 py-1 text-[11px] text-red-300 hover:bg-red-950"
              onClick={killSwitch}
            >
              Disconnect all &amp; disable
            </button>
          </div>
          <div className="flex gap-2">
            {/* The safe answer keeps the focus while held, so it is marked disabled without losing it. */}
            <button
              ref={denyButton}
              type="button"
              aria-disabled={held}
              className="rounded border border-zinc-600 px-3 py-1 text-xs hover:bg-zinc-800 aria-disabled:opacity-50"
              onClick={() => decide(false)}
            >
              {tier ? "Keep current tier" : "Deny"}
            </button>
            <button
              type="button"
              disabled={held}
              className="rounded bg-teal-700 px-3 py-1 text-xs font-medium hover:bg-teal-600 disabled:opacity-50"
              onClick={() => decide(true)}
            >
              {tier ? `Grant ${request.requestedTier ?? ""}` : "Approve"}
            </button>
          </div>
        </div>
      </div>
    </div>
  );
}
