// The engine's dialog check around a step: asks the dialog guard whether a dialog stands in the way,
// logs what the guard did, and tells the engine whether to go on, dispatch again or pause.

import type { Actor } from "../../desktop/dispatchGate";
import type { DialogGuardService } from "../../desktop/dialogGuardService";
import type { MissionPhase, MissionStep } from "../../plan/planTypes";
import type {
  DialogHandleResult,
  DialogHandlingMode,
  DialogInterventionRecord,
  PendingDialog,
} from "../../plan/dialogs";
import { errorText } from "../../common/errorText";
import type { HostDesktop } from "./stepContext";

export type DialogCheckReason = "pre_step" | "post_failure" | "drift";

export interface DialogCheckDeps {
  guard: Pick<DialogGuardService, "handle">;
  desktop: HostDesktop;
  mode: DialogHandlingMode;
  goal: string;
  log(message: string): void;
  budget: { llmCallsLeft: number };
  /** Whose inputs the dialog's handling makes: whoever started the run. */
  actor: Actor;
}

export interface DialogCheckInput {
  phase: MissionPhase;
  step: MissionStep;
  /** The workspace of the step, when it runs in one. */
  environmentId?: string;
  reason: DialogCheckReason;
  lastMessage?: string;
}

export type DialogCheckResult =
  | { kind: "none" }
  | { kind: "unresolved" | "cleared"; record?: DialogInterventionRecord }
  | { kind: "retargeted"; record?: DialogInterventionRecord; stepIds: string[]; windowId: string }
  | { kind: "pause"; record?: DialogInterventionRecord; pendingDialog: PendingDialog };

const PAUSE_OUTCOMES = new Set(["ask_user", "persisted", "action_failed"]);

function watchedWindows(desktop: HostDesktop, step: MissionStep, environmentId?: string): string[] {
  const ids: string[] = [];
  const add = (id: string | undefined) => {
    if (id && id.startsWith("native_") && !ids.includes(id)) ids.push(id);
  };
  if (typeof step.params.windowId === "string") add(step.params.windowId);
  for (const session of environmentId ? desktop.getAllSessionsSync() : desktop.getHostSessionsSync()) {
    if (environmentId) {
      if (session.environment_id === environmentId) add(session.native_window_id);
    } else add(session.target_window_id);
  }
  return ids;
}

function describe(result: DialogHandleResult, step: MissionStep): PendingDialog {
  const record = result.record;
  const pending = result.pendingDialog;
  return {
    stepId: step.id,
    title: pending?.title ?? record?.title ?? "dialog",
    kind: pending?.kind ?? record?.kind ?? "modal",
    ...((pending?.note ?? record?.note) ? { note: pending?.note ?? record?.note } : {}),
    controls: pending?.controls ?? [],
    windowId: pending?.windowId ?? record?.windowId ?? "",
  };
}

export async function runDialogCheck(deps: DialogCheckDeps, input: DialogCheckInput): Promise<DialogCheckResult> {
  const { phase, step } = input;
  const windows = watchedWindows(deps.desktop, step, input.environmentId);
  const snapshot = deps.desktop.getNativeWindowsSnapshot();
  const pids = windows
    .map((id) => snapshot.find((window) => window.window_id === id)?.native_pid)
    .filter((pid): pid is number => typeof pid === "number");
  const index = phase.steps.findIndex((candidate) => candidate.id === step.id);
  const upcoming = index < 0 ? [step] : [step, ...phase.steps.slice(index + 1, index + 5)];
  let result: DialogHandleResult;
  try {
    result = await deps.guard.handle(
      {
        goal: deps.goal,
        phaseLabel: phase.label,
        step,
        upcomingSteps: upcoming,
        targetWindowIds: windows,
        trackedPids: pids,
        reason: input.reason,
        lastMessage: input.lastMessage,
        mode: deps.mode,
        budget: deps.budget,
      },
      deps.actor,
    );
  } catch (error) {
    deps.log(`Dialog check failed (${input.reason}): ${errorText(error)}`);
    return { kind: "none" };
  }
  const { outcome, record } = result;
  if (outcome === "none" || outcome === "off") return { kind: "none" };
  const title = record?.title ?? result.pendingDialog?.title ?? "dialog";
  const note = record?.note ?? "";
  if (outcome === "retargeted") {
    const stepIds = result.retarget?.stepIds.length ? result.retarget.stepIds : [step.id];
    const windowId = result.retarget?.windowId ?? record?.windowId ?? "";
    deps.log(
      `Dialog "${title}" is expected by the plan — bound step(s) ${stepIds.join(", ")} to it.${note ? ` (${note})` : ""}`,
    );
    return { kind: "retargeted", record, stepIds, windowId };
  }
  if (outcome === "cleared") {
    const actions = record?.actions.length ? ` (${record.actions.join(", ")})` : "";
    deps.log(`Dialog "${title}" handled${actions}${note ? ` — ${note}` : ""}.`);
    return { kind: "cleared", record };
  }
  if (PAUSE_OUTCOMES.has(outcome)) return { kind: "pause", record, pendingDialog: describe(result, step) };
  deps.log(`Dialog "${title}" could not be resolved automatically${note ? `: ${note}` : ""}.`);
  return { kind: "unresolved", record };
}
