import type { NotificationSettings } from "../../settings/settingsRecord";
import { NumberInput } from "../../ui/NumberInput";

export type NotificationPermissionState = "default" | "granted" | "denied" | "unsupported";

/** The operating system's notification permission; "default" means it was never asked. */
export interface NotificationPermissionPort {
  state(): NotificationPermissionState;
  request(): Promise<unknown>;
}

export interface NotificationAlertsProps {
  /** The working copy's notification preferences. */
  value: Pick<NotificationSettings, "osEscalation" | "dailyTokenAlert">;
  change: (patch: Partial<NotificationSettings>) => void;
  permission: NotificationPermissionPort;
}

const TOKEN_STEP = 1000;

/** A whole number of tokens, at least 0; anything unreadable turns the alert off. */
function tokenThreshold(text: string): number {
  const n = Math.trunc(Number(text));
  return Number.isFinite(n) && n > 0 ? n : 0;
}

/** The "Notifications & cost alerts" section over the dialog's working copy. */
export function NotificationAlertsSection({ value, change, permission }: NotificationAlertsProps) {
  const toggle = async (on: boolean) => {
    if (on && permission.state() === "default") {
      // The preference stands whatever the answer; a refusal only keeps the system quiet.
      await permission.request().catch(() => undefined);
    }
    change({ osEscalation: on });
  };
  return (
    <section id="notification-alerts" className="rounded border border-zinc-800 p-3">
      <h3 className="text-sm font-semibold">Notifications & cost alerts</h3>
      <label className="mt-2 flex items-center gap-2 text-xs">
        <input type="checkbox" checked={value.osEscalation} onChange={(event) => void toggle(event.target.checked)} />
        System notifications when Halyx is in the background
      </label>
      <label className="mt-2 flex items-center gap-2 text-xs">
        Daily token alert threshold (estimated)
        <NumberInput
          min={0}
          step={TOKEN_STEP}
          className="w-32 rounded border border-zinc-700 bg-zinc-900 px-2 py-1"
          value={value.dailyTokenAlert}
          parse={tokenThreshold}
          commit={(dailyTokenAlert) => change({ dailyTokenAlert })}
        />
      </label>
    </section>
  );
}
