// A tour while it records: its clock, what the page hears, what was said and typed, the windows
// that were in front and the recorded actions, with the tour's controls.

import { type FormEvent, useEffect, useState } from "react";
import type { TimerApi } from "../../../common/clock";
import { SPEECH_NOT_HERE } from "../../tour/tourTexts";
import type { TourState } from "../../tour/tourTypes";
import type { PanelTourService } from "../tailorPanelServices";
import { TOUR_BUTTON } from "./TourSetupView";
import { elapsedText } from "./tourSetupDefaults";

const TICK_MS = 1000;
const SHOWN_ENTRIES = 8;

export interface TourLiveViewProps {
  state: TourState;
  tour: Pick<PanelTourService, "elapsedMs" | "addNote" | "markStep" | "pause" | "resume" | "finish" | "discard">;
  timers: TimerApi;
  problem?: string | null;
  onFinish: () => void;
}

/** Re-reads the tour clock every second while the tour runs. */
function useElapsed(read: () => number, running: boolean, timers: TimerApi): number {
  const [elapsed, setElapsed] = useState(read);
  useEffect(() => {
    setElapsed(read());
    if (!running) return;
    let handle: unknown = null;
    const tick = () => {
      setElapsed(read());
      handle = timers.setTimeout(tick, TICK_MS);
    };
    handle = timers.setTimeout(tick, TICK_MS);
    return () => timers.clearTimeout(handle);
  }, [read, running, timers]);
  return elapsed;
}

function listeningText(state: TourState): string {
  if (!state.setup?.narrate) return "Typed notes";
  return state.listening ? "Listening…" : "Not listening";
}

export function TourLiveView({ state, tour, timers, problem, onFinish }: TourLiveViewProps) {
  const [note, setNote] = useState("");
  const paused = state.status === "paused";
  const finishing = state.status === "finishing";
  // Where the page hears nothing the tour is narrated by typed notes, and says so.
  const speechProblem = state.speechError ?? (state.speechSupported ? null : SPEECH_NOT_HERE);
  const elapsed = useElapsed(tour.elapsedMs, state.status === "recording", timers);
  const addNote = (event: FormEvent) => {
    event.preventDefault();
    if (!note.trim()) return;
    tour.addNote(note);
    setNote("");
  };

  return (
    <div className="flex flex-col gap-2" data-testid="tour-live">
      <p className="flex flex-wrap items-center gap-3">
        <span className="font-mono text-sm text-zinc-100" data-testid="tour-elapsed">
          {elapsedText(elapsed)}
        </span>
        <span className={paused ? "text-amber-300" : "text-red-300"}>
          {finishing ? "Finishing…" : paused ? "Paused" : "● Recording"}
        </span>
        <span className="text-zinc-400">{listeningText(state)}</span>
        {state.recordingActions && <span>{state.actionCount} action(s) recorded</span>}
        {state.frames > 0 && <span className="text-zinc-400">{state.frames} screenshot(s)</span>}
      </p>
      {speechProblem && <p className="text-amber-300">{speechProblem}</p>}
      {state.shareError && <p className="text-amber-300">{state.shareError}</p>}
      {state.interim && <p className="italic text-zinc-400">{state.interim}</p>}
      <div className="grid grid-cols-2 gap-2">
        <div className="flex min-w-0 flex-col gap-0.5" data-testid="tour-narration">
          <p className="text-zinc-500">Narration ({state.narration.length})</p>
          {state.narration.slice(-SHOWN_ENTRIES).map((segment, index) => (
            <p key={`${segment.atMs}-${index}`} className="break-words">
              {segment.boundary && <span className="text-teal-300">▸ </span>}
              <span className="text-zinc-500">{elapsedText(segment.atMs)} </span>
              {segment.text}
            </p>
          ))}
        </div>
        <div className="flex min-w-0 flex-col gap-0.5" data-testid="tour-scenes">
          <p className="text-zinc-500">Scenes ({state.scenes.length})</p>
          {state.scenes.slice(-SHOWN_ENTRIES).map((scene, index) => (
            <p key={`${scene.atMs}-${index}`} className="truncate" title={scene.windowTitle}>
              <span className="text-zinc-500">{elapsedText(scene.atMs)} </span>
              {scene.windowTitle}
              {scene.processName && <span className="text-zinc-500"> · {scene.processName}</span>}
            </p>
          ))}
        </div>
      </div>
      <form className="flex gap-2" onSubmit={addNote}>
        <input
          aria-label="Note"
          className="min-w-0 flex-1 rounded border border-zinc-700 bg-zinc-900 px-2 py-1"
          placeholder="What are you doing now?"
          value={note}
          disabled={finishing}
          onChange={(event) => setNote(event.target.value)}
        />
        <button type="submit" className={TOUR_BUTTON} disabled={finishing || !note.trim()}>
          Add note
        </button>
      </form>
      {problem && <p className="text-red-300">{problem}</p>}
      <div className="flex flex-wrap gap-2">
        <button type="button" className={TOUR_BUTTON} disabled={finishing} onClick={() => tour.markStep()}>
          Mark step
        </button>
        <button
          type="button"
          className={TOUR_BUTTON}
          disabled={finishing}
          onClick={() => (paused ? tour.resume() : tour.pause())}
        >
          {paused ? "Resume" : "Pause"}
        </button>
        <button type="button" className={TOUR_BUTTON} disabled={finishing} onClick={onFinish}>
          Finish
        </button>
        <button type="button" className={TOUR_BUTTON} disabled={finishing} onClick={() => tour.discard()}>
          Discard
        </button>
      </div>
    </div>
  );
}
