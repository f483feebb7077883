import { Maximize2 } from "lucide-react";
import { useEffect, useState } from "react";
import { errorText } from "../../common/errorText";
import { useToast } from "../../macros/views/useToast";
import { savedOr } from "../../ui/saveTextFile";
import { useService } from "../../ui/useService";
import { quotedName } from "../schedule/scheduleJob";
import type { ScheduleHistoryEntry } from "../schedule/scheduleRuntime";
import type { MissionPanelServices } from "./missionPanelServices";
import { JsonImportButton, PanelButton, PanelHeader, PanelToast } from "./PanelParts";
import { ScheduleFixWindows } from "./ScheduleFixWindows";
import { ScheduleForm, type ScheduleFormMode } from "./ScheduleForm";
import type { WatchTargetLists } from "./ScheduleFormParts";
import { ScheduleRow } from "./ScheduleRow";
import {
  EXPORTED_SCHEDULES,
  SCHEDULE_FOOTNOTE,
  SCHEDULE_HINT,
  importedSchedulesText,
  scheduleExportFileName,
} from "./scheduleRowText";

export interface ScheduledMissionsPanelProps {
  services: Pick<MissionPanelServices, "schedule" | "saveFile" | "now" | "timers">;
  /** The history entry handed over to schedule; the form opens for it. */
  entryToSchedule: ScheduleHistoryEntry | null;
  /** Called when the handed-over entry's form closes. */
  onEntryDone(): void;
  watchTargets: () => WatchTargetLists;
  locked: boolean;
  large?: boolean;
  onOpenModal?: () => void;
}

export function ScheduledMissionsPanel(props: ScheduledMissionsPanelProps) {
  const { services, entryToSchedule, locked } = props;
  const { schedule } = services;
  const jobs = useService(schedule.scheduler.subscribe, () => schedule.scheduler.list());
  const { toast, show } = useToast(services.timers);
  const [editing, setEditing] = useState<string | null>(null);
  const [fixing, setFixing] = useState<string | null>(null);
  // The form follows a newly handed-over entry; an edit gives way to it.
  useEffect(() => {
    if (entryToSchedule) setEditing(null);
  }, [entryToSchedule]);

  const editedJob = editing ? jobs.find((job) => job.schedule_id === editing) : undefined;
  const formMode: ScheduleFormMode | null = editedJob
    ? { kind: "edit", job: editedJob }
    : entryToSchedule
      ? { kind: "new", entry: entryToSchedule }
      : null;
  const fixedJob = fixing ? jobs.find((job) => job.schedule_id === fixing) : undefined;
  const closeForm = () => {
    if (editing) setEditing(null);
    else props.onEntryDone();
  };

  const runNow = async (scheduleId: string, name: string): Promise<string> => {
    try {
      await schedule.scheduler.runNow(scheduleId);
      return `Started ${quotedName({ name })}.`;
    } catch (error) {
      return errorText(error);
    }
  };
  const importText = (text: string) => {
    const result = schedule.scheduler.importJson(text);
    show(result.ok ? importedSchedulesText(result.count) : result.error);
  };

  return (
    <section
      aria-label="Scheduled missions"
      data-onboarding="schedule-panel"
      className="flex flex-col gap-2 p-2 text-xs"
    >
      <PanelHeader title="Scheduled missions" count={jobs.length}>
        {!props.large && props.onOpenModal && (
          <PanelButton aria-label="Open scheduled missions" onClick={props.onOpenModal}>
            <Maximize2 size={12} />
          </PanelButton>
        )}
        <PanelButton
          onClick={() => {
            const name = scheduleExportFileName(services.now());
            void services
              .saveFile(name, schedule.scheduler.exportJson())
              .then((answer) => show(savedOr(name, answer, EXPORTED_SCHEDULES)));
          }}
        >
          Export
        </PanelButton>
        <JsonImportButton label="Import" onText={importText} onError={show} />
      </PanelHeader>
      <p className="text-zinc-500">{SCHEDULE_HINT}</p>
      <PanelToast text={toast} />
      {formMode && (
        <ScheduleForm
          key={formMode.kind === "edit" ? formMode.job.schedule_id : formMode.entry.id}
          mode={formMode}
          services={schedule}
          watchTargets={props.watchTargets()}
          now={services.now}
          onSaved={(text) => {
            show(text);
            closeForm();
          }}
          onCancel={closeForm}
        />
      )}
      {fixedJob && (
        <ScheduleFixWindows
          job={fixedJob}
          services={schedule}
          now={services.now}
          onRunNow={() => runNow(fixedJob.schedule_id, fixedJob.name)}
          onClose={() => setFixing(null)}
        />
      )}
      <ul className="flex flex-col gap-1.5">
        {jobs.map((job) => (
          <ScheduleRow
            key={job.schedule_id}
            job={job}
            watchState={schedule.watchState}
            now={services.now()}
            locked={locked}
            onEnabled={(on) => schedule.scheduler.setEnabled(job.schedule_id, on)}
            onRunNow={() => void runNow(job.schedule_id, job.name).then(show)}
            onFixWindows={() => setFixing(job.schedule_id)}
            onEdit={() => setEditing(job.schedule_id)}
            onDelete={() => schedule.scheduler.remove(job.schedule_id)}
          />
        ))}
      </ul>
      <p className="text-zinc-600">{SCHEDULE_FOOTNOTE}</p>
    </section>
  );
}
