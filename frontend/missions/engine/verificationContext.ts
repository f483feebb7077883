// What the engine lends verification for one step: the run's ids and trace, its verdict and repair
// budgets, and the pipeline's own repair, re-dispatch and dialog check, bound to one run generation.

import type { MissionPhase, MissionStep } from "../../plan/planTypes";
import type { StepOutcome } from "../../plan/run";
import type { EngineCollaborators, RunTimeSwaps } from "./engineWiring";
import type { PipelineRun } from "./pipelineRun";
import type { VerificationHost } from "./verificationPort";

/** The pipeline's side of a loan, already bound to the generation it serves. */
export interface VerificationLender {
  readonly run: PipelineRun;
  readonly collaborators: Pick<EngineCollaborators, "runWaits" | "clock">;
  readonly swaps: RunTimeSwaps;
  applyRepair: VerificationHost["applyRepair"];
  repairRefusal: VerificationHost["repairRefusal"];
  redispatch(phase: MissionPhase, step: MissionStep): Promise<StepOutcome>;
  dialogCheck: VerificationHost["dialogCheck"];
  locationIdFor(step: MissionStep): string | undefined;
}

export function verificationContext(lender: VerificationLender, generation: number): VerificationHost {
  const { run, collaborators, swaps } = lender;
  const { clock } = collaborators;
  const state = run.state();
  const plan = state.plan!;
  const skillId = plan.metadata?.skillId;
  const runState = run.run();
  return {
    goal: run.goal(),
    plan,
    runId: state.runId || `run_${plan.id || "adhoc"}_${runState.startedAt ?? clock.now()}`,
    planOrSkillId: typeof skillId === "string" && skillId !== "" ? skillId : plan.id,
    runWaits: collaborators.runWaits,
    now: () => clock.now(),
    log: run.log,
    isStale: () => run.isStale(generation),
    trace: () => structuredClone(run.state().trace),
    setStepVerdict: (stepId, verdict) => run.run().stepVerdicts.set(stepId, { ...verdict }),
    baselineVerdict: (stepId) => swaps.baselineVerdicts?.[stepId],
    policyOverride: () => swaps.policyOverride,
    customRepairHandler: () => swaps.repairHandler,
    spendMissionRepair: () => {
      const current = run.run();
      if (current.missionRepairsLeft <= 0) return null;
      current.missionRepairsLeft -= 1;
      return current.missionRepairsLeft;
    },
    locationIdFor: (step) => lender.locationIdFor(step),
    executionRecord: (stepId) => run.run().executions.get(stepId),
    notePostState: (stepId, postState) => run.run().postStates.set(stepId, postState),
    applyRepair: (phase, step, answer) => lender.applyRepair(phase, step, answer),
    repairRefusal: (phase, step, answer) => lender.repairRefusal(phase, step, answer),
    redispatch: (phase, step) => lender.redispatch(phase, step),
    dialogCheck: (phase, step, lastMessage) => lender.dialogCheck(phase, step, lastMessage),
  };
}
