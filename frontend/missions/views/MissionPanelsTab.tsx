import { useState } from "react";
import type { MissionPanelServices } from "./missionPanelServices";
import { MissionHistoryPanel } from "./MissionHistoryPanel";
import { ScheduledMissionsPanel } from "./ScheduledMissionsPanel";
import type { WatchTargetLists } from "./ScheduleFormParts";
import { SkillsPanel } from "./SkillsPanel";
import { engineBusy } from "../../macros/views/macroActions";
import type { WorkflowEngineState } from "../../plan/run";
import { useService } from "../../ui/useService";
import type { HistoryCallbacks } from "./historyCallbacks";
import type { MissionLibraryServices } from "./missionLibraryServices";
import { Overlay } from "../../ui/Overlay";
import type { ScheduleEntrySeam } from "./scheduleEntrySeam";

export type MissionPanelTab = "schedule" | "history" | "skills";

export interface MissionPanelsTabProps {
  tab: MissionPanelTab;
  panels: MissionPanelServices;
  library: MissionLibraryServices;
  history: HistoryCallbacks;
  scheduleEntry: ScheduleEntrySeam;
  engineState: WorkflowEngineState | null;
  /** Switches to the Schedule tab (the entry is already handed over). */
  showSchedule(): void;
}

const HISTORY_ACTION_LIST = 20;

function watchTargets(library: MissionLibraryServices): WatchTargetLists {
  return {
    macro: library.recordings.loadAll().map((r) => ({ id: r.recordingId, label: r.displayName })),
    skill: library.skills.list().map((s) => ({ id: s.id, label: s.name })),
    history_plan: library.history
      .list()
      .slice(0, HISTORY_ACTION_LIST)
      .map((e) => ({ id: e.id, label: e.goal })),
    routine: library.routines.list().map((r) => ({ id: r.id, label: r.name })),
  };
}

/** The Schedule, History and Skills tabs; the first two also as a larger modal. */
export function MissionPanelsTab(props: MissionPanelsTabProps) {
  const { tab, panels, library, history, scheduleEntry } = props;
  const entry = useService(scheduleEntry.subscribe, scheduleEntry.getSnapshot);
  const [modal, setModal] = useState<"schedule" | "history" | null>(null);
  // Load, Run and Run now would replace a run that is under way, paused or waiting for approval.
  const locked = engineBusy(props.engineState?.status);

  const historyPanel = (large: boolean) => (
    <MissionHistoryPanel
      history={library.history}
      actions={{
        ...history,
        schedule: (chosen) => {
          scheduleEntry.set(chosen);
          setModal(null);
          props.showSchedule();
        },
      }}
      engineState={props.engineState}
      locked={locked}
      saveFile={panels.saveFile}
      now={panels.now}
      timers={panels.timers}
      large={large}
      onOpenModal={() => setModal("history")}
    />
  );
  const schedulePanel = (large: boolean) => (
    <ScheduledMissionsPanel
      services={panels}
      entryToSchedule={entry}
      onEntryDone={() => scheduleEntry.clear()}
      watchTargets={() => watchTargets(library)}
      locked={locked}
      large={large}
      onOpenModal={() => setModal("schedule")}
    />
  );
  const recordingName = (id: string) => library.recordings.loadAll().find((r) => r.recordingId === id)?.displayName;

  return (
    <>
      {tab === "schedule" && !modal && schedulePanel(false)}
      {tab === "history" && !modal && historyPanel(false)}
      {tab === "skills" && <SkillsPanel services={panels} recordingName={recordingName} />}
      {modal && (
        <Overlay title={modal === "history" ? "Mission history" : "Scheduled missions"} onClose={() => setModal(null)}>
          {modal === "history" ? historyPanel(true) : schedulePanel(true)}
        </Overlay>
      )}
    </>
  );
}
