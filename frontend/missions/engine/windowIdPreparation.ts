// Before a run: host steps whose window ids went stale (the window was closed and reopened, the
// plan came from an earlier session) are pointed at the windows the user tracks now, through the
// world model's memory of which window a place lived in. The run takes these as its own: the
// user's plan keeps its window ids (`runWindowIds` answers the run's overlay). A step whose
// program is known (`stepPrograms.ts`) only ever moves to a window of that program: else it keeps
// its id and fails at dispatch. Only a step of no known program follows whatever is tracked.

import { INPUT_ACTIONS, normalizeStepAction } from "../../plan/actionVocabulary";
import type { MissionStep, MultiWindowMissionPlan } from "../../plan/planTypes";
import { isHostStep } from "./hostStep";
import { programName } from "../../desktop/windowProgram";
import type { DesktopAutomationService } from "../../desktop/desktopAutomationService";
import type { DesktopWorldModelService } from "../../worldModel/desktopWorldModelService";
import { ProgramReader, type ProgramRequirement, type StepPrograms, stepProgramsOf } from "./stepPrograms";
import { runWindowKey } from "./windowKeys";

export { runWindowKey } from "./windowKeys";

export interface WindowIdPreparationDeps {
  desktop: Pick<
    DesktopAutomationService,
    | "refreshNativeWindows"
    | "getNativeWindowsSnapshot"
    | "getHostSessionsSync"
    | "getBestNativeSessionWindowId"
    | "getPrimaryTrackedWindowId"
    | "hasTrackedNativeSession"
  >;
  world: Pick<
    DesktopWorldModelService,
    | "ensureLoaded"
    | "getState"
    | "findLocationByLastNativeWindowId"
    | "resolveNativeId"
    | "syncFromNativeWindows"
    | "appendTimeline"
  >;
  now: () => number;
  /** The readiness manifest's requirements of the plan, when the run has one. */
  requirementsOf?: (plan: MultiWindowMissionPlan) => readonly ProgramRequirement[] | undefined;
}

const TRUSTED_CONFIDENCE = new Set(["high", "medium"]);

/** The run's own window id of a step, by phase and step id: a text, or null for "no window, use the fallback". */
export type RunWindowIds = ReadonlyMap<string, string | null>;

/** What the preparation gives the run: its window ids, and the program each host step must act on. */
export interface RunWindows {
  ids: RunWindowIds;
  programs: StepPrograms;
}

/** The preparation of a copy of the plan, as the run's overlay of window ids; the plan itself is left as it is. */
export async function runWindowIds(
  plan: MultiWindowMissionPlan,
  deps: WindowIdPreparationDeps,
  log: (message: string) => void,
): Promise<RunWindows> {
  const copy = structuredClone(plan);
  const programs = await prepareWindowIds(copy, deps, log);
  const overlay = new Map<string, string | null>();
  copy.phases.forEach((phase, p) =>
    phase.steps.forEach((step, s) => {
      const before = plan.phases[p]?.steps[s]?.params.windowId;
      const after = step.params.windowId;
      if (before !== after) overlay.set(runWindowKey(phase.id, step.id), typeof after === "string" ? after : null);
    }),
  );
  return { ids: overlay, programs };
}

function windowIdOf(step: MissionStep): string {
  return typeof step.params.windowId === "string" ? step.params.windowId : "";
}

/** The host steps with the key the run holds their program under. */
function hostSteps(plan: MultiWindowMissionPlan): { step: MissionStep; key: string }[] {
  return plan.phases.flatMap((phase) =>
    phase.steps
      .filter((step) => isHostStep(step, phase, plan))
      .map((step) => ({ step, key: runWindowKey(phase.id, step.id) })),
  );
}

/** Moves the copy's stale window ids; answers each host step's program, read before anything moved. */
export async function prepareWindowIds(
  plan: MultiWindowMissionPlan,
  deps: WindowIdPreparationDeps,
  log: (message: string) => void,
): Promise<StepPrograms> {
  const { desktop, world } = deps;
  await desktop.refreshNativeWindows();
  await world.ensureLoaded();
  const entries = hostSteps(plan);
  const steps = entries.map((entry) => entry.step);
  // A step may name a session by its own id or by its window's; both count as tracked.
  const sessionIds = () =>
    new Set(desktop.getHostSessionsSync().flatMap((session) => [session.id, session.target_window_id]));
  const tracked = sessionIds();
  const listed = desktop.getNativeWindowsSnapshot();
  const open = new Set(listed.map((window) => window.id));
  const reader = () =>
    new ProgramReader({
      windows: desktop.getNativeWindowsSnapshot(),
      locations: world.getState().locations,
      requirements: deps.requirementsOf?.(plan),
    });
  const programs = stepProgramsOf(plan, reader());
  const stepProgram = new Map(entries.map(({ step, key }) => [step, programs.get(key) ?? ""]));
  const sessionProgram = (id: string): string =>
    programName(desktop.getHostSessionsSync().find((session) => session.target_window_id === id)?.target_process);
  /** Whether the step may go to that window: a step of a known program only to a window known to be of it. */
  const mayMove = (step: MissionStep, to: string): boolean => {
    const from = stepProgram.get(step) ?? "";
    return from === "" || (sessionProgram(to) || reader().ofWindow(to)) === from;
  };
  const kept = new Set<MissionStep>();
  const remember = (locationId: string, outcome: string, note: string) =>
    world.appendTimeline({ ts: deps.now(), type: "remap", locationId, outcome, note });

  // The world model knows where each place was last seen; a tracked session with the same place wins.
  for (const step of steps) {
    const id = windowIdOf(step);
    if (!id.startsWith("native_") || tracked.has(id)) continue;
    let location = world.findLocationByLastNativeWindowId(id);
    if (!location && !open.has(id))
      location = world.getState().locations.find((candidate) => {
        if (candidate.scope !== "host") return false;
        const own = stepProgram.get(step) ?? "";
        if (own !== "" && programName(candidate.fingerprint?.split("|")[0]) !== own) return false;
        const resolved = world.resolveNativeId(candidate.fingerprint);
        return TRUSTED_CONFIDENCE.has(resolved.confidence) && tracked.has(resolved.nativeWindowId);
      });
    if (!location) {
      if (!open.has(id)) remember("", "no_match", `stale windowId ${id}`);
      continue;
    }
    const resolved = world.resolveNativeId(location.fingerprint);
    if (!TRUSTED_CONFIDENCE.has(resolved.confidence)) remember(location.id, "low_confidence", `stale windowId ${id}`);
    else if (!resolved.nativeWindowId) remember(location.id, "empty_resolve", `stale windowId ${id}`);
    else {
      if (resolved.nativeWindowId !== id && mayMove(step, resolved.nativeWindowId))
        step.params.windowId = resolved.nativeWindowId;
      remember(
        location.id,
        resolved.nativeWindowId === id ? "unchanged" : "substituted",
        `${id} → ${resolved.nativeWindowId}`,
      );
    }
  }

  world.syncFromNativeWindows(desktop.getNativeWindowsSnapshot());

  const sessions = sessionIds();
  const fallback = desktop.getBestNativeSessionWindowId() ?? desktop.getPrimaryTrackedWindowId();
  let remapped = 0;
  for (const step of steps) {
    const id = windowIdOf(step);
    if (id === "" || sessions.has(id)) continue;
    if (fallback && !mayMove(step, fallback)) {
      kept.add(step);
      continue;
    }
    // Without a window to go to, a step of a known program keeps its id rather than follow whatever is tracked later.
    if (!fallback && stepProgram.get(step)) {
      kept.add(step);
      continue;
    }
    if (fallback) step.params.windowId = fallback;
    else delete step.params.windowId;
    remapped += 1;
  }
  if (remapped > 0)
    log(`Remapped ${remapped} step(s) with stale windowId → ${fallback ?? "(cleared; use active session fallback)"}.`);

  const hostSessions = desktop.getHostSessionsSync();
  if (hostSessions.length === 1) {
    const only = hostSessions[0].target_window_id;
    let unified = 0;
    for (const step of steps) {
      const id = windowIdOf(step);
      if (id === "" || id === only) continue;
      if (!mayMove(step, only)) {
        kept.add(step);
        continue;
      }
      step.params.windowId = only;
      unified += 1;
    }
    if (unified > 0)
      log(
        `Unified ${unified} step windowId(s) to the only tracked session — mission IDs now match Desktop Control (display titles like "window:…" are not the internal id).`,
      );
  }

  if (kept.size > 0)
    log(
      `Kept ${kept.size} step(s) on their own program's window: no tracked window of that program is open, so they will not run elsewhere.`,
    );

  const inputSteps = steps.filter((step) => INPUT_ACTIONS.has(normalizeStepAction(step.action)));
  if (desktop.getBestNativeSessionWindowId()) {
    let updated = 0;
    for (const step of inputSteps) {
      if (!windowIdOf(step).startsWith("win_")) continue;
      const native = desktop.getBestNativeSessionWindowId(stepProgram.get(step) ?? "");
      if (!native) continue;
      step.params.windowId = native;
      updated += 1;
    }
    if (updated > 0)
      log(
        `Updated ${updated} input step(s) to use native OS window — required for real mouse/keyboard (screen-capture win_* ids cannot).`,
      );
  }
  if (inputSteps.length > 0 && !desktop.hasTrackedNativeSession())
    log(
      "Warning: no native OS window tracked. Desktop Control → OS → select your browser or app → Track. Screen capture (win_*) alone cannot drive click, type, keys, or scroll.",
    );
  return programs;
}
