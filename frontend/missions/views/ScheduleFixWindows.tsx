import { useEffect, useState } from "react";
import { errorText } from "../../common/errorText";
import type { DesktopSession } from "../../desktop/desktopSessions";
import { WindowRequirementPicker } from "../../desktop/views/WindowRequirementPicker";
import { type PickerWindow, pickerWindows, unmetRequirements } from "../../desktop/views/requirementMatch";
import { REFRESH_FAILED } from "../readiness/windowReadinessService";
import type { ScheduledMissionJob } from "../schedule/scheduleJob";
import type { SchedulePanelServices } from "./missionPanelServices";
import { PanelButton } from "./PanelParts";
import { fixWindowsSubtitle, mappedRequirementText, reboundManifest } from "./scheduleWindowFix";
import { storedManifest } from "./scheduleRowText";

export interface ScheduleFixWindowsProps {
  job: ScheduledMissionJob;
  services: SchedulePanelServices;
  now(): number;
  /** Runs the schedule now; answers the status line. */
  onRunNow(): Promise<string>;
  onClose(): void;
}

/** "Fix required windows" for a schedule waiting for a window: bind each missing requirement by hand. */
export function ScheduleFixWindows({ job, services, now, onRunNow, onClose }: ScheduleFixWindowsProps) {
  const { desktop } = services;
  const [sessions, setSessions] = useState<DesktopSession[]>([]);
  const [windows, setWindows] = useState<PickerWindow[]>(() => desktop.getNativeWindowsSnapshot());
  const [line, setLine] = useState<string | null>(null);
  useEffect(() => desktop.subscribe(setSessions), [desktop]);

  const refresh = async () => {
    try {
      const result = await desktop.refreshNativeWindows();
      if (!result.ok) setLine(result.error || REFRESH_FAILED);
    } catch (error) {
      setLine(errorText(error) || REFRESH_FAILED);
    }
    setWindows(desktop.getNativeWindowsSnapshot());
  };
  useEffect(() => {
    void refresh();
    // The list is read once on open; Refresh reads it again.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const manifest = storedManifest(job);
  const trackedIds = new Set(sessions.filter((s) => s.scope !== "environment").map((s) => s.target_window_id));
  const requirements = manifest ? unmetRequirements(manifest.requirements, trackedIds, windows) : [];

  return (
    <div
      role="dialog"
      aria-label="Fix required windows"
      className="flex flex-col gap-2 rounded border border-zinc-700 bg-zinc-900 p-2"
    >
      <h3 className="font-semibold text-zinc-100">Fix required windows</h3>
      <p className="text-zinc-400">{fixWindowsSubtitle(job.name)}</p>
      {job.last_error && <p className="text-amber-300">{job.last_error}</p>}
      {line && <p role="status">{line}</p>}
      <WindowRequirementPicker
        requirements={requirements}
        windows={pickerWindows(windows, sessions)}
        trackedIds={trackedIds}
        startSession={(id) => desktop.startSession(id)}
        bind={(requirement, window) => {
          if (!manifest) return;
          const next = reboundManifest(manifest, requirement.requirement_id, window, now());
          services.scheduler.update(job.schedule_id, { window_readiness_manifest: next });
          setLine(mappedRequirementText(window));
        }}
      />
      <div className="flex justify-end gap-1">
        <PanelButton onClick={() => void refresh()}>Refresh</PanelButton>
        <PanelButton onClick={() => void onRunNow().then(setLine)}>Try run now</PanelButton>
        <PanelButton onClick={onClose}>Done</PanelButton>
      </div>
    </div>
  );
}
