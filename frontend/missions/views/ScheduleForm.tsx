import { useEffect, useState } from "react";
import { errorText } from "../../common/errorText";
import type { RecurrenceKind } from "../schedule/recurrence";
import type { ScheduledMissionJob } from "../schedule/scheduleJob";
import type { ScheduleHistoryEntry } from "../schedule/scheduleRuntime";
import type { SchedulePanelServices } from "./missionPanelServices";
import {
  AUTO_PAUSE_MAX,
  type ScheduleFormState,
  isRecordingPlan,
  newScheduleForm,
  scheduleEditOf,
  scheduleFormOf,
  scheduleInputOf,
  validateScheduleForm,
} from "./scheduleFormModel";
import { Check, ReadinessList, SelectField, TextField, type WatchTargetLists, WatchFields } from "./ScheduleFormParts";
import { PanelButton } from "./PanelParts";

export type ScheduleFormMode =
  { kind: "new"; entry: ScheduleHistoryEntry } | { kind: "edit"; job: ScheduledMissionJob };

export interface ScheduleFormProps {
  mode: ScheduleFormMode;
  services: SchedulePanelServices;
  watchTargets: WatchTargetLists;
  now(): number;
  /** After a save, with the status line to show. */
  onSaved(text: string): void;
  onCancel(): void;
}

const KINDS: readonly [RecurrenceKind, string][] = [
  ["once", "Once"],
  ["daily", "Daily"],
  ["weekly", "Weekly"],
  ["monthly", "Monthly"],
];
const POLICIES = [
  ["", "Global default"],
  ["strict", "strict"],
  ["standard", "standard"],
  ["lenient", "lenient"],
] as const;
const MISSED_RUN = [
  ["run_asap", "Run it as soon as Halyx opens (default)"],
  ["skip_to_next", "Skip to the next scheduled occurrence"],
] as const;
const WEEKDAYS = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"];

function initialForm(mode: ScheduleFormMode, now: number): ScheduleFormState {
  return mode.kind === "new" ? newScheduleForm(mode.entry, now) : scheduleFormOf(mode.job);
}

export function ScheduleForm({ mode, services, watchTargets, now, onSaved, onCancel }: ScheduleFormProps) {
  const [form, setForm] = useState(() => initialForm(mode, now()));
  const [error, setError] = useState<string | null>(null);
  const patch = (change: Partial<ScheduleFormState>) => setForm((current) => ({ ...current, ...change }));
  const bound = { form, patch };
  const entryPlan = mode.kind === "new" ? mode.entry : mode.job.snapshot_payload;
  const fromRecording = isRecordingPlan(entryPlan);

  // A new schedule's requirements are read once the world model has loaded (it names the windows).
  useEffect(() => {
    if (mode.kind !== "new") return;
    let live = true;
    const build = () => {
      if (live) patch({ manifest: services.buildReadinessManifest(mode.entry.plan) as ScheduleFormState["manifest"] });
    };
    services.worldLoaded().then(build, build);
    return () => {
      live = false;
    };
  }, [mode, services]);

  const save = () => {
    const problem = validateScheduleForm(form);
    setError(problem);
    if (problem) return;
    try {
      if (mode.kind === "edit") {
        services.scheduler.update(mode.job.schedule_id, scheduleEditOf(form, now(), fromRecording));
        onSaved("Schedule updated.");
      } else {
        services.scheduler.createFromHistory(mode.entry, scheduleInputOf(form, now(), fromRecording));
        onSaved("Schedule created.");
      }
    } catch (caught) {
      setError(errorText(caught));
    }
  };

  return (
    <form
      aria-label={mode.kind === "edit" ? "Edit scheduled mission" : "Schedule mission"}
      className="flex flex-col gap-1.5 rounded border border-zinc-700 bg-zinc-900 p-2"
      onSubmit={(event) => {
        event.preventDefault();
        save();
      }}
    >
      <h3 className="font-semibold text-zinc-100">
        {mode.kind === "edit" ? "Edit scheduled mission" : "Schedule mission"}
      </h3>
      <p className="text-zinc-500">Local timezone: {services.timezone()}</p>
      <TextField label="Name" field="name" {...bound} />
      <div className="grid grid-cols-2 gap-1.5">
        <SelectField label="Recurrence" field="kind" options={KINDS} {...bound} />
        <TextField label="Time" field="time" placeholder="HH:mm" {...bound} />
        <TextField label={form.kind === "once" ? "Run date" : "Start date"} field="startDate" type="date" {...bound} />
        {form.kind !== "once" && <TextField label="Optional end date" field="endDate" type="date" {...bound} />}
      </div>
      {form.kind === "weekly" && (
        <fieldset className="flex flex-wrap gap-1">
          <legend className="text-zinc-400">Days of week</legend>
          {WEEKDAYS.map((day, index) => (
            <Check
              key={day}
              label={day}
              checked={form.daysOfWeek.includes(index)}
              onChange={(on) =>
                patch({ daysOfWeek: on ? [...form.daysOfWeek, index] : form.daysOfWeek.filter((d) => d !== index) })
              }
            />
          ))}
        </fieldset>
      )}
      {form.kind === "monthly" && <TextField label="Day of month" field="dayOfMonth" {...bound} />}
      <div className="grid grid-cols-2 gap-1.5">
        <TextField label="Optional max runs" field="maxRuns" {...bound} />
        <SelectField
          label="Verification policy"
          field="policy"
          title="Applies to this job's runs only"
          options={POLICIES}
          {...bound}
        />
      </div>
      <div className="flex flex-wrap gap-2">
        <Check label="Enabled" checked={form.enabled} onChange={(enabled) => patch({ enabled })} />
        <Check label="Auto start" checked={form.autoStart} onChange={(autoStart) => patch({ autoStart })} />
        <Check label="Skip if busy" checked={form.skipIfBusy} onChange={(skipIfBusy) => patch({ skipIfBusy })} />
      </div>
      <SelectField label="If a run is missed (app was closed)" field="missedRun" options={MISSED_RUN} {...bound} />
      <WatchFields form={form} patch={patch} targets={watchTargets} />
      <TextField
        label="Auto-pause after consecutive failures (optional)"
        field="autoPause"
        type="number"
        min={1}
        max={AUTO_PAUSE_MAX}
        placeholder="Never (default)"
        {...bound}
      />
      {fromRecording && (
        <Check
          label="Recompile from the recording before each run"
          checked={form.recompile}
          onChange={(recompile) => patch({ recompile })}
        />
      )}
      <ReadinessList manifest={form.manifest} onChange={(manifest) => patch({ manifest })} />
      {error && (
        <p role="alert" className="text-red-400">
          {error}
        </p>
      )}
      <div className="flex justify-end gap-1">
        <PanelButton onClick={onCancel}>Cancel</PanelButton>
        <PanelButton type="submit">{mode.kind === "edit" ? "Save changes" : "Create schedule"}</PanelButton>
      </div>
    </form>
  );
}
