// The library's actions as plain functions over the view's services: each does its work and answers
// the message the view shows, so the texts and the calls are checked without rendering.

import { savedOr } from "../../ui/saveTextFile";
import { errorText } from "../../common/errorText";
import type { RunStatus } from "../../plan/run";
import { macroChainToMissionPlan, macroRecordingToMissionPlan } from "../macroPlan";
import { DEFAULT_MACRO_DELAY_MS, type MacroRecording } from "../macroRecording";
import { autoMapRecordingWindows } from "../macroWindowMap";
import { MACROS_RECORDER_OWNER, type MacrosViewServices } from "./macrosViewServices";

export const ENGINE_BUSY_TITLE = "Stop the mission first";
export const RECORDING_ELSEWHERE = "A recording is already running (Live Mode or the macro library). Stop it first.";
export const NO_TRACKED_WINDOWS = "Track at least one window in Desktop Control before recording.";
export const CAPTURE_FAILED = "OS capture failed — automation-only recording continues.";
export const MAP_EVERY_WINDOW = "Map every window before replay.";
export const REPLAY_STARTED = "Replay started — watch progress in the mission panel.";
const BUSY_STATUSES: ReadonlySet<RunStatus> = new Set(["running", "paused", "approval_needed"]);

/** Loading a plan ends the running mission, so these actions wait while one runs, pauses or asks. */
export function engineBusy(status: RunStatus | undefined): boolean {
  return status !== undefined && BUSY_STATUSES.has(status);
}

export function autoMap(services: MacrosViewServices, recording: Pick<MacroRecording, "windows">) {
  return autoMapRecordingWindows(recording, services.desktop.getAllSessionsSync(), {
    world: services.world,
    adaptiveResolution: services.adaptiveResolution(),
  });
}

/** The non-secret parameters' defaults: what a run without the replay panel types. */
export function defaultParameterValues(recording: MacroRecording): Record<string, string> {
  const values: Record<string, string> = {};
  for (const parameter of recording.parameters ?? [])
    if (parameter.kind !== "secret" && typeof parameter.defaultValue === "string")
      values[parameter.id] = parameter.defaultValue;
  return values;
}

export function queueMacro(services: MacrosViewServices, recording: MacroRecording): string {
  const { windowMap } = autoMap(services, recording);
  services.queue?.enqueueMacro(recording.recordingId, recording.displayName, { windowMap });
  return `Queued “${recording.displayName}” — run the queue from Insights → Queue.`;
}

export async function scheduleMacro(services: MacrosViewServices, recording: MacroRecording): Promise<string> {
  const { windowMap } = autoMap(services, recording);
  try {
    await services.scheduleMacro?.(recording, {
      goal: recording.displayName,
      windowMap,
      parameterValues: defaultParameterValues(recording),
    });
  } catch (error) {
    return errorText(error);
  }
  return `“${recording.displayName}” added to Mission history — use Schedule there.`;
}

export function loadAsPlan(services: MacrosViewServices, recording: MacroRecording): string {
  if (engineBusy(services.engine.getState().status)) return ENGINE_BUSY_TITLE;
  const { windowMap } = autoMap(services, recording);
  services.engine.loadPlan(macroRecordingToMissionPlan(recording, "", { windowMap }));
  return `Loaded “${recording.displayName}” as a mission plan — run from the mission panel.`;
}

export function deleteMacro(services: MacrosViewServices, recording: MacroRecording): string {
  services.storage.deleteRecording(recording.recordingId);
  services.media.deleteMediaForRecording(recording.recordingId);
  return "Recording removed.";
}

function chainPlan(services: MacrosViewServices, recordings: readonly MacroRecording[]) {
  const perRecording = Object.fromEntries(
    recordings.map((recording) => [recording.recordingId, { windowMap: autoMap(services, recording).windowMap }]),
  );
  return macroChainToMissionPlan(recordings, "", { perRecording });
}

export function startChain(
  services: MacrosViewServices,
  recordings: readonly MacroRecording[],
  report: (text: string) => void,
): string {
  if (engineBusy(services.engine.getState().status)) return ENGINE_BUSY_TITLE;
  const result = chainPlan(services, recordings);
  if (!result.ok) return result.error;
  services.engine.loadPlanAndStart(result.plan).catch((error: unknown) => report(errorText(error)));
  return `Chain started: ${recordings.length} macro(s) as sequential phases.`;
}

export function queueChain(services: MacrosViewServices, recordings: readonly MacroRecording[]): string {
  const result = chainPlan(services, recordings);
  if (!result.ok) return result.error;
  services.queue?.enqueuePlan(result.plan);
  return "Chain queued — run it from Insights → Queue.";
}

export function chainText(recordings: readonly MacroRecording[]): string {
  return `Macro chain — ${recordings.map((recording, i) => `${i + 1}. ${recording.displayName}`).join(" → ")}`;
}

export async function exportLibrary(services: MacrosViewServices): Promise<string> {
  const text = services.isShell() ? await services.storage.exportJsonWithMedia() : services.storage.exportJson();
  const name = `corvanthe-macros-${services.now()}.json`;
  return savedOr(name, await services.saveFile(name, text), "Exported macro library JSON.");
}

export { IMPORT_TOO_LARGE, MACRO_IMPORT_MAX_BYTES, readImportFile } from "../macroImportRead";

export async function importLibrary(services: MacrosViewServices, file: Blob): Promise<string> {
  const result = services.storage.importRead(await services.readImport(file));
  if (!result.ok) return result.error;
  const imported = `Imported ${result.count} recording(s).`;
  if (result.droppedSteps === 0 && result.droppedRecordings === 0) return imported;
  return `${imported} ${result.droppedSteps} step(s) and ${result.droppedRecordings} recording(s) could not be read and were left out.`;
}

/** "Recording {local date and time}" when no name was entered. */
export function recordingName(entered: string, now: number): string {
  return entered.trim() || `Recording ${new Date(now).toLocaleString()}`;
}

export function stopAndSave(services: MacrosViewServices, enteredName: string): string | null {
  const name = recordingName(enteredName, services.now());
  const recording = services.recorder.stopRecording(name, MACROS_RECORDER_OWNER);
  if (!recording) return null;
  services.storage.upsertRecording(recording);
  const count = recording.steps.length;
  return count > 0
    ? `Saved “${recording.displayName}” (${count} steps).`
    : `Saved “${recording.displayName}” with 0 steps — nothing was captured.`;
}

export async function startMacroRecording(
  services: MacrosViewServices,
  delayMs: number | null,
): Promise<string | null> {
  if (services.recorder.state === "recording") return RECORDING_ELSEWHERE;
  await services.desktop.refreshNativeWindows().catch(() => undefined);
  const ids = services.desktop.getAllSessionsSync().map((session) => session.target_window_id);
  if (ids.length === 0) return NO_TRACKED_WINDOWS;
  services.recorder.setDefaultDelayMs(delayMs && delayMs > 0 ? delayMs : DEFAULT_MACRO_DELAY_MS);
  return services.recorder.startRecording(ids, MACROS_RECORDER_OWNER) ? null : RECORDING_ELSEWHERE;
}
