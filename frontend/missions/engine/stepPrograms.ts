// The program each host step of a plan acts on, read before the run moves any window id: the
// executable its phase targets, else the program of the window the step was recorded on (the open
// windows, else where the world model last saw it, else the process the readiness manifest noted),
// else the one program whose windows carry its phase's target title. "" when none of them knows. A
// step of a known program acts on that program's windows and no other's.

import { programName } from "../../desktop/windowProgram";
import type { MissionPhase, MissionStep, MultiWindowMissionPlan } from "../../plan/planTypes";
import { isHostStep } from "./hostStep";
import { runWindowKey } from "./windowKeys";

/** By `runWindowKey(phaseId, stepId)`. */
export type StepPrograms = ReadonlyMap<string, string>;

export interface ProgramWindow {
  id: string;
  title: string;
  process_name: string;
}

export interface ProgramLocation {
  lastNativeWindowId?: string;
  fingerprint?: string;
}

export interface ProgramRequirement {
  original_window_id?: string;
  original_native_hwnd?: number;
  last_resolved_window_id?: string;
  process_snapshot?: string;
  fingerprint?: string;
}

export interface ProgramSources {
  windows: readonly ProgramWindow[];
  locations: readonly ProgramLocation[];
  /** The readiness manifest's requirements, when the run has one (a scheduled run). */
  requirements?: readonly ProgramRequirement[];
}

const folded = (text: unknown): string => (typeof text === "string" ? text.trim().toLowerCase() : "");

/** "process|title…" as the world model writes a fingerprint. */
function fingerprintParts(fingerprint: string | undefined): { program: string; title: string } {
  const [process = "", title = ""] = (fingerprint ?? "").split("|");
  return { program: programName(process), title };
}

export class ProgramReader {
  constructor(private readonly sources: ProgramSources) {}

  /** The program of a window id: the open windows, else the world model, else the manifest. */
  ofWindow(id: string): string {
    if (id === "") return "";
    const open = this.sources.windows.find((window) => window.id === id);
    if (open) return programName(open.process_name);
    const seen = this.sources.locations.find((location) => location.lastNativeWindowId === id);
    const fromWorld = fingerprintParts(seen?.fingerprint).program;
    if (fromWorld) return fromWorld;
    const requirement = this.sources.requirements?.find(
      (entry) =>
        entry.original_window_id === id ||
        entry.last_resolved_window_id === id ||
        (entry.original_native_hwnd !== undefined && `native_${entry.original_native_hwnd}` === id),
    );
    return programName(requirement?.process_snapshot) || fingerprintParts(requirement?.fingerprint).program;
  }

  /** The one program a phase's target names; "" for a target that names none or several. */
  ofTarget(phase: Pick<MissionPhase, "targetApplication">): string {
    const target = phase.targetApplication;
    const value = folded(target?.value);
    if (value === "") return "";
    if (target?.type === "executable") return programName(value);
    if (target?.type !== "window_title") return "";
    const programs = new Set<string>();
    for (const window of this.sources.windows)
      if (folded(window.title).includes(value)) programs.add(programName(window.process_name));
    for (const location of this.sources.locations) {
      const { program, title } = fingerprintParts(location.fingerprint);
      if (program && title.includes(value)) programs.add(program);
    }
    programs.delete("");
    return programs.size === 1 ? [...programs][0] : "";
  }

  /**
   * A phase's executable names its program outright. A title is looser (a phase "Mark each name"
   * on the Marks window may type into the Editor): the window the step was recorded on speaks
   * first, and the title only when that window's program is unknown.
   */
  ofStep(step: MissionStep, phase: MissionPhase): string {
    const windowId = typeof step.params?.windowId === "string" ? step.params.windowId : "";
    const executable = phase.targetApplication?.type === "executable";
    if (executable) return this.ofTarget(phase) || this.ofWindow(windowId);
    return this.ofWindow(windowId) || this.ofTarget(phase);
  }
}

/** The program of every host step of the plan, as the plan stands now. */
export function stepProgramsOf(plan: MultiWindowMissionPlan, reader: ProgramReader): StepPrograms {
  const programs = new Map<string, string>();
  for (const phase of plan.phases)
    for (const step of phase.steps)
      if (isHostStep(step, phase, plan)) programs.set(runWindowKey(phase.id, step.id), reader.ofStep(step, phase));
  return programs;
}
