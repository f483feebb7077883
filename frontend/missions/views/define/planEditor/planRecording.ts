// Recording steps from the plan editor: the macro recorder runs on the tracked host windows for the
// owner "plan-editor", and its steps go into the plan where the user asked. The session outlives
// the editor's views (the dock may remount while a run is recorded), so it is held here.

import type { MacroRecording } from "../../../../macros/macroRecording";
import { macroRecordingToMissionPlan } from "../../../../macros/macroPlan";
import type { MultiWindowMissionPlan } from "../../../../plan/planTypes";
import type { EditResult } from "./planEdits";
import { type IdSource, systemIdSource } from "./planIds";
import { type RecordingPlace, addRecordedSteps } from "./recordedSteps";

export const PLAN_EDITOR_OWNER = "plan-editor";
export const PLAN_RECORDING_DELAY_MS = 400;

export const RECORDING_BUSY = "A recording is already running (Live Mode or the macro library). Stop it first.";
export const TRACK_A_WINDOW =
  "Track a window first (Desktop Control → OS → Track). Recording captures only tracked windows.";
export const TRACK_A_NATIVE_WINDOW =
  "Track a native OS window (Desktop Control → OS → Track) — screen-capture rows cannot record clicks or typing.";
export const RECORDING_DISCARDED = "Recording discarded — nothing changed.";
export const NOTHING_CAPTURED =
  "Nothing was captured. Click, type, or navigate inside a tracked window while recording.";

const NATIVE_WINDOW_PREFIX = "native_";

/** What the session uses of the macro recorder. */
export interface PlanRecorderPort {
  readonly state: "idle" | "recording" | "stopped";
  readonly owner: string | null;
  subscribe(listener: () => void): () => void;
  getStats(): { total: number };
  setDefaultDelayMs(value: number): void;
  startRecording(windowIds: readonly string[], owner: string): boolean;
  stopRecording(displayName: string, owner: string): MacroRecording | null;
}

export interface PlanRecordingDeps {
  recorder: PlanRecorderPort;
  /** The window ids of the tracked host sessions. */
  trackedHostWindowIds: () => readonly string[];
  /** Removes the thumbnails of a recording the library does not keep. */
  discardMedia: (recordingId: string) => void;
  now: () => number;
  ids?: IdSource;
}

interface Session {
  planId: string;
  place: RecordingPlace;
  name: string;
}

export class PlanRecording {
  private session: Session | null = null;

  constructor(private readonly deps: PlanRecordingDeps) {}

  subscribe = (listener: () => void): (() => void) => this.deps.recorder.subscribe(listener);

  /** The number of steps recorded so far, or null unless the editor's recording runs. */
  getSnapshot = (): number | null => (this.isRecording() ? this.deps.recorder.getStats().total : null);

  /** Starts recording for `place`; answers the refusal, or null once it runs. */
  start(plan: MultiWindowMissionPlan, place: RecordingPlace): string | null {
    const { recorder } = this.deps;
    if (recorder.state === "recording") return RECORDING_BUSY;
    const windowIds = this.deps.trackedHostWindowIds();
    if (windowIds.length === 0) return TRACK_A_WINDOW;
    if (!windowIds.some((id) => id.startsWith(NATIVE_WINDOW_PREFIX))) return TRACK_A_NATIVE_WINDOW;
    const label = plan.phases.find((phase) => phase.id === place.phaseId)?.label.trim();
    this.session = { planId: plan.id, place, name: `Recorded into ${label || plan.goal}` };
    recorder.setDefaultDelayMs(PLAN_RECORDING_DELAY_MS);
    if (!recorder.startRecording(windowIds, PLAN_EDITOR_OWNER)) {
      this.session = null;
      return RECORDING_BUSY;
    }
    return null;
  }

  discard(): string {
    this.finish();
    return RECORDING_DISCARDED;
  }

  /**
   * Told the plan the engine holds. The steps belong to the plan the recording began in: once that
   * plan is gone, nothing could take them and the recorder would stay held with no banner to stop it.
   */
  followPlan(planId: string | null): void {
    if (this.session && this.session.planId !== planId) this.finish();
  }

  /** Stops and puts the recorded steps into `plan` (the plan as it is now). */
  stopAndAdd(plan: MultiWindowMissionPlan): EditResult {
    const place = this.session?.place;
    const recording = this.finish();
    if (!recording || !place) return { ok: false, notice: NOTHING_CAPTURED };
    const converted = macroRecordingToMissionPlan(recording, plan.goal).phases[0];
    if (!converted || converted.steps.length === 0) return { ok: false, notice: NOTHING_CAPTURED };
    return addRecordedSteps(plan, place, converted, this.deps.now(), this.deps.ids ?? systemIdSource);
  }

  private isRecording(): boolean {
    return this.session !== null && this.deps.recorder.owner === PLAN_EDITOR_OWNER;
  }

  /** Stops the editor's recording; its thumbnails go, since the library never holds it. */
  private finish(): MacroRecording | null {
    const session = this.session;
    this.session = null;
    if (!session) return null;
    const recording = this.deps.recorder.stopRecording(session.name, PLAN_EDITOR_OWNER);
    if (recording) this.deps.discardMedia(recording.recordingId);
    return recording;
  }
}
