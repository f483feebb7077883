import { useMemo, useState } from "react";
import { errorText } from "../../common/errorText";
import { type DryRunReport, dryRunRecording } from "../macroDryRun";
import { estimateMacroDurationMs } from "../macroQuality";
import type { MacroRecording } from "../macroRecording";
import { MAP_EVERY_WINDOW, autoMap, defaultParameterValues } from "./macroActions";
import type { MacroReplayOptions, MacrosViewServices, MacrosViewSession } from "./macrosViewServices";
import { formatDuration } from "./libraryModel";
import { NumberField } from "./NumberField";
import { SPEED_RANGE, dryRunLine, mappedViaTitle, secretRefsOf } from "./replayModel";

export interface ReplayPanelProps {
  services: MacrosViewServices;
  recording: MacroRecording;
  sessions: MacrosViewSession[];
  busyTitle: string | null;
  onMessage: (text: string) => void;
  onConfirm: (options: MacroReplayOptions) => void;
  onCancel: () => void;
}

const HEAL_NOTE = "— one bounded vision fix per drifted step (max 3/run); verified fixes are offered as a write-back.";
const SECRETS_NOTE =
  "Values are held in memory for this replay only — left blank, the run pauses for approval at the masked step.";
const TAKEOVER_NOTE =
  "You drive unbound secrets — the run pauses at each masked step so you type the value yourself (capture suspended, never stored), then Approve continues.";

/** Maps the recorded windows, sets speed, healing, parameters and secrets, previews, and confirms. */
export function ReplayPanel({
  services,
  recording,
  sessions,
  busyTitle,
  onMessage,
  onConfirm,
  onCancel,
}: ReplayPanelProps) {
  // The auto-map is taken once when the panel opens: its method is what a finished replay reports.
  const initial = useMemo(() => autoMap(services, recording), [services, recording]);
  const [windowMap, setWindowMap] = useState<Record<string, string>>(initial.windowMap);
  const [speed, setSpeed] = useState(1);
  const [heal, setHeal] = useState(true);
  const [takeover, setTakeover] = useState(true);
  const [values, setValues] = useState(() => defaultParameterValues(recording));
  const [secrets, setSecrets] = useState<Record<string, string>>({});
  const [preview, setPreview] = useState<DryRunReport | null>(null);
  const textParameters = (recording.parameters ?? []).filter((p) => p.kind !== "secret");
  const secretRefs = secretRefsOf(recording);

  const runPreview = async () => {
    try {
      setPreview(
        await dryRunRecording(recording, windowMap, {
          isShell: services.isShell,
          refreshNativeWindows: () => services.desktop.refreshNativeWindows(),
          getNativeWindowsSnapshot: () => services.desktop.getNativeWindowsSnapshot(),
          probeElementState: (id, locator) => services.desktop.probeElementState(id, locator),
          now: services.now,
        }),
      );
    } catch (error) {
      onMessage(errorText(error));
    }
  };

  const confirm = () => {
    if (recording.windows.some((window) => !windowMap[window.recordedId])) {
      onMessage(MAP_EVERY_WINDOW);
      return;
    }
    const secretValues = Object.fromEntries(Object.entries(secrets).filter(([, value]) => value !== ""));
    onConfirm({
      windowMap,
      resolutions: initial.resolutions,
      speed,
      parameterValues: values,
      secretValues,
      credentialTakeover: takeover,
      heal,
    });
  };

  return (
    <section className="space-y-2 rounded border border-zinc-700 p-2 text-xs" aria-label="Replay panel">
      <h4 className="font-semibold">Map anchors — {recording.displayName}</h4>
      {initial.resolutions.map((resolution) => {
        const id = resolution.recorded.recordedId;
        return (
          <div key={id} className="flex flex-wrap items-center gap-2">
            <span className="text-zinc-400">{resolution.recorded.titleSnapshot || id}</span>
            <select
              aria-label={`Window for ${id}`}
              value={windowMap[id] ?? ""}
              onChange={(event) => setWindowMap({ ...windowMap, [id]: event.target.value })}
              className="rounded border border-zinc-700 bg-zinc-950"
            >
              <option value="">— not mapped —</option>
              {sessions.map((session) => (
                <option key={session.target_window_id} value={session.target_window_id}>
                  {session.target_title || session.target_window_id}
                </option>
              ))}
            </select>
            <span className="rounded bg-zinc-800 px-1" title={mappedViaTitle(resolution.reason)}>
              {resolution.confidence}
            </span>
          </div>
        );
      })}
      <div className="text-zinc-400">
        ~{formatDuration(estimateMacroDurationMs(recording, speed))} at {speed}×
      </div>
      <NumberField label="Replay speed" value={speed} range={SPEED_RANGE} onCommit={(next) => setSpeed(next ?? 1)} />
      <label className="flex items-center gap-1">
        <input type="checkbox" checked={heal} onChange={(event) => setHeal(event.target.checked)} />
        Heal drifted steps <span className="text-zinc-500">{HEAL_NOTE}</span>
      </label>
      {textParameters.length > 0 && (
        <fieldset className="space-y-1">
          <legend>Parameters</legend>
          {textParameters.map((parameter) => (
            <label key={parameter.id} className="flex gap-2">
              {parameter.label}
              <input
                aria-label={parameter.label}
                value={values[parameter.id] ?? ""}
                onChange={(event) => setValues({ ...values, [parameter.id]: event.target.value })}
                className="rounded border border-zinc-700 bg-zinc-950 px-1"
              />
            </label>
          ))}
        </fieldset>
      )}
      {secretRefs.length > 0 && (
        <fieldset className="space-y-1">
          <legend>Secrets (this run only)</legend>
          {secretRefs.map((ref) => (
            <label key={ref} className="flex gap-2">
              {ref}
              <input
                type="password"
                aria-label={`Secret ${ref}`}
                autoComplete="off"
                value={secrets[ref] ?? ""}
                onChange={(event) => setSecrets({ ...secrets, [ref]: event.target.value })}
                className="rounded border border-zinc-700 bg-zinc-950 px-1"
              />
            </label>
          ))}
          <p className="text-zinc-500">{SECRETS_NOTE}</p>
        </fieldset>
      )}
      <label className="flex items-center gap-1">
        <input
          type="checkbox"
          role="switch"
          aria-label="Credential takeover"
          checked={takeover}
          onChange={(event) => setTakeover(event.target.checked)}
        />
        {takeover && <span className="text-zinc-500">{TAKEOVER_NOTE}</span>}
      </label>
      {preview && (
        <div aria-label="Preview">
          {preview.warnings.map((warning) => (
            <p key={warning} className="text-amber-400">
              {warning}
            </p>
          ))}
          <ul>
            {preview.steps.map((step) => (
              <li key={step.seq}>{dryRunLine(step)}</li>
            ))}
          </ul>
        </div>
      )}
      <div className="flex gap-2">
        <button type="button" className="rounded border border-zinc-700 px-2 py-0.5" onClick={() => void runPreview()}>
          Preview
        </button>
        {services.replay && (
          <button
            type="button"
            className="rounded bg-teal-700 px-2 py-0.5 text-white disabled:opacity-40"
            disabled={busyTitle !== null}
            title={busyTitle ?? undefined}
            onClick={confirm}
          >
            Confirm replay
          </button>
        )}
        <button type="button" className="rounded border border-zinc-700 px-2 py-0.5" onClick={onCancel}>
          Cancel
        </button>
      </div>
    </section>
  );
}
