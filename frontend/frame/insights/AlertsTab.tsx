import { useService } from "../../ui/useService";
import type { NotificationSeverity } from "../../log/notificationCenterService";
import { insightsAge } from "../../missions/records/insights";
import type { InsightsServices } from "./insightsServices";

const SEVERITY_COLOUR: Record<NotificationSeverity, string> = {
  info: "border-sky-800",
  success: "border-emerald-800",
  warn: "border-amber-700",
  error: "border-red-700",
};

/** The notification feed: read marks, mark all read, clear. */
export function AlertsTab({ services }: { services: InsightsServices }) {
  const { notifications } = services;
  const feed = useService(notifications.subscribe, () => notifications.getSnapshot());
  const unread = feed.filter((item) => !item.read).length;
  const now = services.now();
  return (
    <div className="flex flex-col gap-2 text-xs">
      <div className="flex items-center gap-2">
        <span className="text-zinc-300">{unread} unread</span>
        <button
          type="button"
          className="ml-auto rounded border border-zinc-700 px-2"
          onClick={() => notifications.markAllRead()}
        >
          Mark all read
        </button>
        <button type="button" className="rounded border border-zinc-700 px-2" onClick={() => notifications.clear()}>
          Clear
        </button>
      </div>
      <ul className="flex flex-col gap-1">
        {feed.map((item) => (
          <li key={item.id}>
            <button
              type="button"
              data-unread={!item.read}
              className={`w-full rounded border-l-2 ${SEVERITY_COLOUR[item.severity] ?? "border-zinc-700"} bg-zinc-900 px-2 py-1 text-left ${item.read ? "opacity-70" : ""}`}
              onClick={() => notifications.markRead(item.id)}
            >
              <span className="flex gap-2">
                <span className={item.read ? "text-zinc-300" : "font-semibold text-zinc-100"}>{item.title}</span>
                <span className="ml-auto shrink-0 text-zinc-500">{insightsAge(item.ts, now)}</span>
              </span>
              {item.body && <span className="block whitespace-pre-wrap text-zinc-400">{item.body}</span>}
            </button>
          </li>
        ))}
      </ul>
    </div>
  );
}
