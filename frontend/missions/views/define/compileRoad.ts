// The Define view's compile handler: from a goal to a loaded plan, with the progress the view shows.

import { reportToLog } from "../../../common/logSink";
import { errorText } from "../../../common/errorText";
import type { WorkflowEngineApi } from "../../engine/engineApi";
import type { MultiWindowMissionPlan } from "../../../plan/planTypes";
import { detectScoutIntents } from "../../../plan/scoutIntents";
import type { CompileProgressEvent, MissionViewServices } from "./missionViewServices";

export const COMPILE_FAILED_PREFIX = "Compilation failed";
export const PLAN_KEPT_IN_HISTORY = "Plan kept in Mission History — a run was under way.";

/** A run that a loaded plan would throw away. */
const UNDER_WAY: ReadonlySet<string> = new Set(["running", "paused", "approval_needed"]);

/** What the progress panel shows; `failed` styles it as a compile error. */
export interface CompileFeedback {
  headline: string;
  event: CompileProgressEvent | null;
  failed: boolean;
}

export interface CompileRoadDeps {
  engine: WorkflowEngineApi;
  services: MissionViewServices & { compiler: NonNullable<MissionViewServices["compiler"]> };
  now: () => number;
  onProgress: (feedback: CompileFeedback) => void;
}

/** Whether Compile Mission may start now. */
export function canCompile(goal: string, compiling: boolean, status: string | undefined): boolean {
  return goal.trim() !== "" && !compiling && status !== "running";
}

/**
 * Compiles the goal and loads the plan. Answers the plan, or null when the compile failed (the
 * feedback then holds "Compilation failed: <message>"). The goal is recorded either way.
 */
export async function runCompileRoad(goal: string, deps: CompileRoadDeps): Promise<MultiWindowMissionPlan | null> {
  const { engine, services, onProgress } = deps;
  const text = goal.trim();
  if (!text || engine.getState().status === "running") return null;
  const status = engine.getState().status;
  if (status === "paused" || status === "approval_needed") engine.stop();
  const initial: CompileProgressEvent = {
    phase: "research",
    headline: "Initializing compiler…",
    bullets: ["Resolving API keys and model routing from Settings…"],
  };
  onProgress({ headline: initial.headline, event: initial, failed: false });
  // Start waits while the plan it would run is about to be replaced; the compile ends as the plan loads.
  services.compileActivity?.set(true);
  try {
    const target = services.activeTarget?.() ?? { kind: "host" as const };
    if (target.kind === "environment") {
      const starting: CompileProgressEvent = {
        phase: "research",
        headline: `Starting Private Workspace "${target.name}"…`,
        bullets: ["Launching its own browser profile (you keep your screen and mouse)."],
      };
      onProgress({ headline: starting.headline, event: starting, failed: false });
      await services.startWorkspace?.(target.environmentId);
    }
    const tokensBefore = services.sessionTokens?.() ?? 0;
    const plan = await services.compiler.compile(
      text,
      (event) => onProgress({ headline: event.headline, event, failed: false }),
      {
        scoutIntents: detectScoutIntents(text),
        executionTarget:
          target.kind === "environment"
            ? { kind: "environment", environmentId: target.environmentId }
            : { kind: "host" },
      },
    );
    const spent = (services.sessionTokens?.() ?? 0) - tokensBefore;
    if (spent > 0) plan.metadata = { ...plan.metadata, compile_tokens_est: spent };
    // A run started while the compile was under way (an agent's, say) is never loaded over.
    services.compileActivity?.set(false);
    if (UNDER_WAY.has(engine.getState().status)) {
      await services.missionHistory?.recordPlan(plan);
      onProgress({ headline: PLAN_KEPT_IN_HISTORY, event: null, failed: false });
      return plan;
    }
    engine.loadPlan(plan);
    await services.missionHistory?.recordPlan(plan);
    services.appendWorldTimeline?.({
      ts: deps.now(),
      type: "compile",
      locationId: "",
      outcome: "success",
      note: plan.id,
    });
    onProgress({ headline: "", event: null, failed: false });
    return plan;
  } catch (error) {
    const message = errorText(error);
    reportToLog("error", "mission.compile", "Mission compilation failed", message);
    onProgress({ headline: `${COMPILE_FAILED_PREFIX}: ${message}`, event: null, failed: true });
    return null;
  } finally {
    services.compileActivity?.set(false);
    services.goalHistory?.recordGoal(text);
  }
}
