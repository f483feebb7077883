import { useEffect, useState } from "react";
import type { TimerApi } from "../../common/clock";
import { useService } from "../../ui/useService";
import { MAX_MACRO_DELAY_MS } from "../macroRecording";
import {
  CAPTURE_FAILED,
  NO_TRACKED_WINDOWS,
  RECORDING_ELSEWHERE,
  startMacroRecording,
  stopAndSave,
} from "./macroActions";
import { MACROS_RECORDER_OWNER, type MacrosViewServices, type MacrosViewSession } from "./macrosViewServices";
import { NumberField } from "./NumberField";
import { formatDuration } from "./libraryModel";

const DELAY_RANGE = { min: 0, max: MAX_MACRO_DELAY_MS, step: 1 };
const ELAPSED_TICK_MS = 1_000;
/** When this view started the recorder's current recording, kept across remounts of the view. */
const startedAt = new WeakMap<object, number>();

export interface RecordingControlsProps {
  services: MacrosViewServices;
  sessions: MacrosViewSession[];
  timers: TimerApi;
  onMessage: (text: string) => void;
}

function useElapsed(services: MacrosViewServices, timers: TimerApi, running: boolean): number {
  const [now, setNow] = useState(services.now);
  useEffect(() => {
    if (!running) return;
    let handle: unknown = null;
    const tick = () => {
      setNow(services.now());
      handle = timers.setTimeout(tick, ELAPSED_TICK_MS);
    };
    tick();
    return () => timers.clearTimeout(handle);
  }, [running, services, timers]);
  return Math.max(0, now - (startedAt.get(services.recorder) ?? now));
}

/** The step delay and start, and while this view records: the live state, the name, pause and stop. */
export function RecordingControls({ services, sessions, timers, onMessage }: RecordingControlsProps) {
  const { recorder } = services;
  const owner = useService(recorder.subscribe, () => recorder.owner);
  const paused = useService(recorder.subscribe, () => recorder.paused);
  const stats = useService(recorder.subscribe, () => recorder.getStats());
  const [delay, setDelay] = useState<number | null>(recorder.defaultDelayMs);
  const [name, setName] = useState("");
  const mine = owner === MACROS_RECORDER_OWNER;
  const elapsed = useElapsed(services, timers, mine);

  // A failed capture start only matters while this view's recording runs.
  useEffect(
    () =>
      services.osCapture.subscribeFailures(() => {
        if (recorder.owner === MACROS_RECORDER_OWNER) onMessage(CAPTURE_FAILED);
      }),
    [services, recorder, onMessage],
  );

  if (owner !== null && !mine) return <p className="text-xs text-amber-400">{RECORDING_ELSEWHERE}</p>;

  if (!mine) {
    const none = sessions.length === 0;
    const start = async () => {
      const refused = await startMacroRecording(services, delay);
      if (refused) onMessage(refused);
      else startedAt.set(recorder, services.now());
    };
    return (
      <div className="flex flex-wrap items-center gap-2">
        <NumberField label="Step delay (ms)" value={delay ?? 0} range={DELAY_RANGE} onCommit={setDelay} />
        <button
          type="button"
          disabled={none}
          title={none ? NO_TRACKED_WINDOWS : undefined}
          className="rounded bg-red-700 px-2 py-1 text-xs text-white disabled:opacity-40"
          onClick={() => void start()}
        >
          Start recording
        </button>
      </div>
    );
  }

  const scope = recorder.getScopeWindowIds();
  const tracked = new Set(sessions.map((session) => session.target_window_id));
  const last = stats.lastStep;
  const stop = () => {
    const text = stopAndSave(services, name);
    startedAt.delete(recorder);
    setName("");
    if (text) onMessage(text);
  };
  return (
    <div className="space-y-1 rounded border border-red-900 p-2 text-xs" aria-label="Recording">
      <div className="font-medium text-red-300">
        Recording {paused ? "(paused)" : "live"} · {stats.total} steps · {formatDuration(elapsed)} · {scope.length}{" "}
        anchors
      </div>
      <div className="text-zinc-400">
        {last
          ? `#${last.seq} ${last.summary} · ${last.recordedWindowId} · ${last.stepOrigin === "os" ? "OS" : "auto"}`
          : "Waiting for first step — interact with a tracked window or run a mission."}
      </div>
      <ul>
        {scope.map((id) => (
          <li key={id} className="text-zinc-500">
            {id}: {tracked.has(id) ? `${stats.perWindow[id] ?? 0} steps` : "no longer tracked"}
          </li>
        ))}
      </ul>
      <div className="flex flex-wrap items-center gap-2">
        <input
          aria-label="Recording name"
          placeholder="Recording name"
          value={name}
          onChange={(event) => setName(event.target.value)}
          className="rounded border border-zinc-700 bg-zinc-950 px-1 py-0.5"
        />
        <button
          type="button"
          className="rounded border border-zinc-700 px-2 py-0.5"
          onClick={() => recorder.setPaused(!paused)}
        >
          {paused ? "Resume" : "Pause"}
        </button>
        <button type="button" className="rounded bg-red-700 px-2 py-0.5 text-white" onClick={stop}>
          Stop &amp; save
        </button>
      </div>
    </div>
  );
}
