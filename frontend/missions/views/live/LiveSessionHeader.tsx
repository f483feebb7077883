import { DRIVER_TEXTS, LIVE_TEXTS } from "./livePanelTexts";
import type { LiveSession } from "../../live/liveTypes";
import type { LiveTarget } from "./liveTargets";

interface HeaderProps {
  session: LiveSession;
  target: LiveTarget | null;
  onPause: () => void;
  onResume: () => void;
  onStop: () => void;
}

export function LiveSessionHeader({ session, target, onPause, onResume, onStop }: HeaderProps) {
  const paused = session.status === "paused";
  return (
    <div className="flex flex-wrap items-center gap-2 rounded border border-zinc-800 p-2 text-xs">
      <span className="text-zinc-200" aria-label="Live target">
        {target?.label ?? session.primaryWindowId ?? ""}
        {target?.size ? ` · ${target.size}` : ""}
      </span>
      <span data-status={session.status} className="rounded bg-zinc-800 px-1.5 text-zinc-200">
        {session.status.replace(/_/g, " ")}
      </span>
      <span data-driver={session.driver} title={LIVE_TEXTS.driverTitle} className="rounded bg-zinc-900 px-1.5">
        {DRIVER_TEXTS[session.driver]}
      </span>
      <span className="ml-auto flex gap-1">
        <button type="button" className="rounded border border-zinc-700 px-2" onClick={paused ? onResume : onPause}>
          {paused ? "Resume" : "Pause"}
        </button>
        <button type="button" className="rounded border border-zinc-700 px-2" onClick={onStop}>
          Stop
        </button>
      </span>
    </div>
  );
}

interface ConfirmationProps {
  pending: NonNullable<LiveSession["pendingConfirmation"]>;
  onConfirm: () => void;
  onAlways: () => void;
  onCancel: () => void;
}

export function LiveConfirmation({ pending, onConfirm, onAlways, onCancel }: ConfirmationProps) {
  return (
    <div
      role="alertdialog"
      aria-label={LIVE_TEXTS.confirmHeading}
      className="rounded border border-amber-700 p-2 text-xs"
    >
      <p className="font-semibold text-amber-300">{LIVE_TEXTS.confirmHeading}</p>
      <p className="text-zinc-300">
        {pending.actionType} · {pending.reason}
      </p>
      <div className="mt-1 flex gap-1">
        <button type="button" className="rounded bg-amber-700 px-2 text-white" onClick={onConfirm}>
          Confirm
        </button>
        <button type="button" className="rounded border border-zinc-700 px-2" onClick={onAlways}>
          Always allow (this session)
        </button>
        <button type="button" className="rounded border border-zinc-700 px-2" onClick={onCancel}>
          Cancel
        </button>
      </div>
    </div>
  );
}
