import { useState } from "react";
import { useService } from "../../ui/useService";
import type { RunSubject } from "../../missions/records/insights";
import { AlertsTab } from "./AlertsTab";
import { DataTab } from "./DataTab";
import { FilesTab } from "./FilesTab";
import type { InsightsServices } from "./insightsServices";
import { JournalTab } from "./JournalTab";
import { MemoryTab } from "./MemoryTab";
import { OverviewTab } from "./OverviewTab";
import { QueueTab } from "./QueueTab";
import { RoutinesTab } from "./RoutinesTab";

export const INSIGHTS_TABS = [
  { id: "overview", label: "Overview" },
  { id: "queue", label: "Queue" },
  { id: "routines", label: "Routines" },
  { id: "data", label: "Data" },
  { id: "journal", label: "Journal" },
  { id: "alerts", label: "Alerts" },
  { id: "memory", label: "Memory" },
  { id: "artifacts", label: "Files" },
] as const;

export type InsightsTabId = (typeof INSIGHTS_TABS)[number]["id"];

/** The operator's dashboard: figures, the queue and routines, the vault, the journal, alerts, memory and files. */
export function InsightsView({ services }: { services: InsightsServices }) {
  const [tab, setTab] = useState<InsightsTabId>("overview");
  const unread = useService(services.notifications.subscribe, () => services.notifications.unreadCount());

  const rerun = (subject: RunSubject) => {
    const { queue } = services;
    if (subject.kind === "schedule") {
      void services.schedules?.runNow(subject.id).catch(() => undefined);
      return;
    }
    if (subject.kind === "skill") queue.enqueueSkill(subject.id, subject.label);
    else if (subject.kind === "macro") queue.enqueueMacro(subject.id, subject.label);
    else if (subject.kind === "history") {
      const entry = services.history.list().find((item) => item.id === subject.id);
      if (!entry) return;
      queue.enqueuePlan(entry.plan as Parameters<typeof queue.enqueuePlan>[0], entry.goal);
    } else return;
    setTab("queue");
  };

  return (
    <div className="flex min-h-0 flex-1 flex-col">
      <nav role="tablist" aria-label="Insights" className="flex flex-wrap gap-1 border-b border-zinc-800 px-2 py-1">
        {INSIGHTS_TABS.map((entry) => (
          <button
            key={entry.id}
            type="button"
            role="tab"
            aria-selected={tab === entry.id}
            className={`relative rounded px-2 py-0.5 text-[11px] ${tab === entry.id ? "bg-zinc-800 text-zinc-100" : "text-zinc-500"}`}
            onClick={() => setTab(entry.id)}
          >
            {entry.label}
            {entry.id === "alerts" && unread > 0 && (
              <span className="ml-1 rounded-full bg-red-600 px-1 text-[9px] text-white" data-testid="alerts-unread">
                {unread}
              </span>
            )}
          </button>
        ))}
      </nav>
      <div
        className="min-h-0 flex-1 overflow-y-auto p-2"
        role="tabpanel"
        aria-label={INSIGHTS_TABS.find((t) => t.id === tab)?.label}
      >
        {tab === "overview" && <OverviewTab services={services} onRerun={rerun} />}
        {tab === "queue" && <QueueTab services={services} showRoutines={() => setTab("routines")} />}
        {tab === "routines" && <RoutinesTab services={services} showQueue={() => setTab("queue")} />}
        {tab === "data" && <DataTab services={services} />}
        {tab === "journal" && <JournalTab services={services} />}
        {tab === "alerts" && <AlertsTab services={services} />}
        {tab === "memory" && <MemoryTab services={services} />}
        {tab === "artifacts" && <FilesTab services={services} />}
      </div>
    </div>
  );
}
