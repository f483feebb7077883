// The log lines that say, at the first step of each phase, where the phase's input will land: the
// window its first input step will act on, chosen as the dispatch will choose it.

import { INPUT_ACTIONS, normalizeStepAction } from "../../plan/actionVocabulary";
import type { MissionPhase, MultiWindowMissionPlan } from "../../plan/planTypes";
import { isHostStep } from "./hostStep";
import type { EnvironmentPort } from "./enginePorts";
import { phaseWindowId } from "./phaseCapture";
import type { HostDesktop } from "./stepContext";

export async function announcePhaseTarget(
  plan: MultiWindowMissionPlan,
  phase: MissionPhase,
  deps: {
    desktop: HostDesktop;
    environments: EnvironmentPort;
    log(message: string): void;
    runWindowId?: (phaseId: string, stepId: string) => string | null | undefined;
    /** The program a step must act on ("" for none known). */
    stepProgram?: (phaseId: string, stepId: string) => string;
  },
): Promise<void> {
  const target = phase.executionTarget ?? plan.defaultExecutionTarget;
  if (target?.kind === "environment") {
    const record = deps.environments.get(target.environmentId);
    const page = deps.environments.getSurfaces(target.environmentId)[0]?.title || "no page yet";
    const name = record?.name || target.environmentId;
    deps.log(
      `Automation target: Private Workspace "${name}" — ${page} (runs in the workspace browser; you keep your screen and mouse).`,
    );
    return;
  }
  try {
    await deps.desktop.refreshNativeWindows();
  } catch {
    // the lines below then describe the windows known before
  }
  const first = phase.steps.find(
    (step) => INPUT_ACTIONS.has(normalizeStepAction(step.action)) && isHostStep(step, phase, plan),
  );
  if (first) {
    const run = deps.runWindowId?.(phase.id, first.id);
    const windowId = run === undefined ? first.params.windowId : (run ?? undefined);
    const choice = deps.desktop.chooseDispatchWindow({ windowId }, true, {
      program: deps.stepProgram?.(phase.id, first.id) ?? "",
    });
    if (choice.ok && choice.id.startsWith("native_")) {
      deps.log(`Automation target: ${choice.id} (native OS window for click/type/keys/scroll).`);
      return;
    }
    if (!choice.ok) {
      deps.log(
        `Automation target: none — ${choice.message.replace(/\.+$/, "")}. The phase's input goes to no other window.`,
      );
      return;
    }
  }
  // The phase's own window when a session tracks it, as the phase's capture reads that window.
  const own = phaseWindowId(phase, deps);
  const sessions = deps.desktop.getHostSessionsSync();
  const tracked = own?.startsWith("native_") && sessions.some((session) => session.target_window_id === own);
  const native = tracked ? own : deps.desktop.getBestNativeSessionWindowId();
  if (native) {
    deps.log(`Automation target: ${native} (native OS window for click/type/keys/scroll).`);
    return;
  }
  const capture = sessions.find((session) => session.target_window_id.startsWith("win_"));
  if (capture && sessions.every((session) => !session.target_window_id.startsWith("native_"))) {
    deps.log(
      `Automation target: ${capture.target_window_id} (screen capture only). Add a native window: Desktop Control → OS → Track your browser — win_* cannot receive real mouse/keyboard.`,
    );
    return;
  }
  const primary = deps.desktop.getPrimaryTrackedWindowId();
  if (primary) {
    deps.log(`Using tracked window ${primary} for this phase.`);
    return;
  }
  deps.log(
    "No tracked window. Click Track on a row in Desktop Control — the mission only uses that window, not URL or title matching.",
  );
}
