// What the rest of the app may ask of the workflow engine. Views, records and tests depend on this
// interface, not on the engine class, so they can run against a fake.

import type { MultiWindowMissionPlan, PhaseOutput } from "../../plan/planTypes";
import type { BridgeGrantDuration, RunCompleteListener, WorkflowContext, WorkflowEngineState } from "../../plan/run";
import type { RepairHandler, StepVerdict } from "../../plan/verdicts";
import type { VerificationPolicy } from "../../settings/settingsRecord";

export type EngineStateListener = (state: WorkflowEngineState) => void;

/** Extra placeholder sources, merged under the run's captures (the Data Vault's "vault" output). */
export type TemplateAugmenter = () => Record<string, PhaseOutput>;

export interface WorkflowEngineApi {
  getState(): WorkflowEngineState;
  /** Calls the listener at once with the state; answers the unsubscribe function. */
  subscribe(listener: EngineStateListener): () => void;
  /** One RunTrace per finished run; the sole run-complete API. */
  subscribeRunComplete(listener: RunCompleteListener): () => void;
  getCapturedOutput(key: string): PhaseOutput | undefined;
  getAllCapturedOutputs(): Record<string, PhaseOutput>;
  /** The non-empty forEach `as` names of the current plan. */
  getLoopBindingNames(): string[];
  getWorkflowContext(): WorkflowContext;
  setTemplateAugmenter(augmenter: TemplateAugmenter | null): void;
  setRepairHandler(handler: RepairHandler | null): void;
  getRepairHandler(): RepairHandler | null;
  setBaselineVerdicts(verdicts: Record<string, StepVerdict["verdict"]> | null): void;
  setVerificationPolicyOverride(policy: VerificationPolicy | null): void;
  /**
   * The values of the plan's masked type steps, by secret reference: held in memory for that plan
   * only, written into nothing but the params dispatched, dropped on stop or when another plan loads.
   */
  setRunSecrets(planId: string, values: Record<string, string>): void;
  loadPlan(plan: MultiWindowMissionPlan): void;
  loadPlanAndStart(plan: MultiWindowMissionPlan): Promise<void>;
  adoptPlanRevision(plan: MultiWindowMissionPlan): boolean;
  start(): Promise<void>;
  pause(): void;
  stop(): void;
  continueWait(): boolean;
  approve(options?: { bridgeDuration?: BridgeGrantDuration }): void;
  denyBridge(): void;
  retryFailedStep(): void;
  skipFailedStepAndContinue(): void;
  skipCurrentPhase(): void;
  stepNeedsRealOsInput(action: string): boolean;
}
