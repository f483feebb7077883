// Replaying a skill on the workflow engine: the bound plan runs with the skill's baseline
// verdicts, its verification policy and (when given) its repair handler installed, every token
// of the run counted, and the skill's statistics updated when that plan's run completes. A stop
// emits no completion, so the run also ends, uncounted, when the engine leaves the bound plan.

import type { UsageScope } from "../../models/llmUsage";
import type { RunTrace } from "../../plan/run";
import type { RepairHandler, StepVerdict } from "../../plan/verdicts";
import type { WorkflowEngineApi } from "../engine/engineApi";
import { traceStepVerdict } from "../engine/verification/traceStepVerdict";
import {
  type ParameterValues,
  bindParameters,
  bindSkillRun,
  commandPlaceholderRefusal,
  missingRequiredParameters,
} from "./skillBinding";
import type { SkillService } from "./skillService";
import type { Skill } from "./skillTypes";

export { bindParameters, missingRequiredParameters };

export const busyEngineError = (status: string) =>
  `Workflow engine is ${status}; stop or finish the active mission first.`;

const RESTING: ReadonlySet<string> = new Set(["idle", "completed", "failed"]);

export interface SkillRunResult {
  trace: RunTrace;
  tokens: number;
  skill: Skill | undefined;
}

export interface RunSkillOptions {
  repairHandler?: RepairHandler;
  callbacks?: { onComplete?: (result: SkillRunResult) => void };
  /** Hears the bound plan's id before the engine starts it. */
  beforeStart?: (planId: string) => void;
}

export interface SkillRunDeps {
  engine: WorkflowEngineApi;
  skills: Pick<SkillService, "get" | "recordRun" | "addLlmTokens" | "resolveVerificationPending">;
  usage: { openUsageScope(): UsageScope };
  newPlanId?: () => string;
  /** The verdict log, told which texts of this run are secrets it must not keep. */
  verdicts?: { withhold(values: readonly string[]): () => void };
}

function baselineVerdicts(skill: Skill): Record<string, StepVerdict["verdict"]> {
  const verdicts: Record<string, StepVerdict["verdict"]> = {};
  for (const step of skill.baselineTrace?.steps ?? []) verdicts[step.stepId] = traceStepVerdict(step);
  return verdicts;
}

export class SkillRunService {
  constructor(private readonly deps: SkillRunDeps) {}

  bindParameters = (skill: Skill, values: ParameterValues) => bindParameters(skill, values, this.deps.newPlanId);
  missingRequiredParameters = missingRequiredParameters;

  /** Starts the replay and answers the bound plan's id; throws when the engine is busy or a command would take a value. */
  async runSkill(skill: Skill, values: ParameterValues = {}, options: RunSkillOptions = {}): Promise<string> {
    const { engine } = this.deps;
    const status = engine.getState().status;
    if (!RESTING.has(status)) throw new Error(busyEngineError(status));
    const refusal = commandPlaceholderRefusal(skill);
    if (refusal) throw new Error(refusal);
    const { plan, secrets, secretValues } = bindSkillRun(skill, values, this.deps.newPlanId);
    const scope = this.deps.usage.openUsageScope();
    const release = secretValues.length > 0 ? this.deps.verdicts?.withhold(secretValues) : undefined;
    if (options.repairHandler) engine.setRepairHandler(options.repairHandler);
    engine.setBaselineVerdicts(baselineVerdicts(skill));
    engine.setVerificationPolicyOverride(skill.verificationPolicy ?? null);

    let ended = false;
    let started = false;
    let unsubscribeState: (() => void) | undefined;
    const end = (): number => {
      ended = true;
      unsubscribeComplete();
      unsubscribeState?.();
      if (options.repairHandler) engine.setRepairHandler(null);
      engine.setBaselineVerdicts(null);
      engine.setVerificationPolicyOverride(null);
      release?.();
      return scope.close();
    };
    const unsubscribeComplete = engine.subscribeRunComplete((trace) => {
      if (ended || trace.planId !== plan.id) return;
      const tokens = end();
      this.deps.skills.recordRun(skill.id, trace);
      if (tokens > 0) this.deps.skills.addLlmTokens(skill.id, tokens);
      this.deps.skills.resolveVerificationPending(skill.id, trace);
      options.callbacks?.onComplete?.({ trace, tokens, skill: this.deps.skills.get(skill.id) });
    });
    // Out of idle once with the bound plan; idle again or another plan means it was stopped or replaced.
    unsubscribeState = engine.subscribe((state) => {
      if (ended) return;
      const holdsPlan = state.plan?.id === plan.id;
      if (holdsPlan && state.status !== "idle") started = true;
      else if (started && (state.status === "idle" || !holdsPlan)) end();
    });
    try {
      options.beforeStart?.(plan.id);
      // Held for this plan only; loading it keeps them, the next plan drops them.
      if (Object.keys(secrets).length > 0) engine.setRunSecrets(plan.id, secrets);
      await engine.loadPlanAndStart(plan);
    } catch (error) {
      if (!ended) end();
      throw error;
    }
    return plan.id;
  }
}
