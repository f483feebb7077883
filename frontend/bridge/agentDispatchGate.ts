// The dispatch gate of everything an agent causes: its direct actions and every step of a run it
// started. The dispatcher hands over what it is about to press (the element under a click, the
// focus under an activation key); a consequential one asks the user and the input waits, with no
// key held, until the answer. What the call or the run's start already asked about (by category)
// is not asked again.

import { errorText } from "../common/errorText";
import { boundedDelay } from "../common/timerDelay";
import type { TargetIdentity } from "../desktop/actionTargets";
import { PROCEED, USER, agentActor, type DispatchGate, type GatedInput } from "../desktop/dispatchGate";
import type { StepActor } from "../missions/engine/engineWiring";
import { describeInput, judgeInput } from "../missions/targetJudgement";
import type { AgentGateway } from "./agentGateway";
import type { AgentTier } from "./agentSessions";
import { type AskUser, approvalTimeoutMs } from "./approvalGate";
import { unreadableFor } from "./methods/planFindings";

/** The run waits for the user's decision itself, a little past the approval's own time-out. */
const DECISION_MARGIN_MS = 1000;

export interface AskingGate {
  gate: DispatchGate;
  /** The error of the question that stopped the dispatch, if one did. */
  refusal(): unknown;
}

/** An approval of a category for one control: it carries only to an input that presses that very control. */
export interface BoundApproval {
  category: string;
  target: TargetIdentity | null;
}

const sameControl = (a: TargetIdentity | null, b: TargetIdentity | null) => {
  if (a === null || b === null) return a === b;
  const same = (x: string | undefined, y: string | undefined, loose: boolean) =>
    (x ?? "").trim() === (y ?? "").trim() || (loose && (!x?.trim() || !y?.trim()));
  return (
    same(a.name, b.name, false) &&
    same(a.automationId, b.automationId, true) &&
    same(a.controlType, b.controlType, true)
  );
};

const targetOf = (input: GatedInput) => (input.kind === "click" ? input.element : input.focused);

export function askingGate(
  ask: AskUser,
  tier: AgentTier,
  approved: ReadonlySet<string>,
  describe: { suffix?: string; windowTitle?: string; bound?: readonly BoundApproval[] } = {},
): AskingGate {
  let refusal: unknown = undefined;
  // The judgement is immediate; the question is handed back, for the dispatch to wait for
  // without holding the desktop, and then to read the target again.
  const gate: DispatchGate = (input) => {
    const finding = judgeInput(input, unreadableFor(tier));
    if (!finding || approved.has(finding.category)) return PROCEED;
    const target = targetOf(input);
    if (describe.bound?.some((b) => b.category === finding.category && sameControl(b.target, target))) return PROCEED;
    return {
      ask: async () => {
        try {
          await ask(`${describeInput(input)}${describe.suffix ?? ""}`, [finding], describe.windowTitle);
          return PROCEED;
        } catch (error) {
          refusal = error;
          return { proceed: false, message: errorText(error) };
        }
      },
    };
  };
  return { gate, refusal: () => refusal };
}

/** Who each step of a run acts for: the agent that started it, through its gate; else the user. */
export function agentRunActor(gateway: AgentGateway): StepActor {
  return ({ planId, step, template, around }) => {
    const agentName = gateway.attributionFor(planId);
    if (!agentName) return USER;
    const session = gateway.sessionOf(agentName);
    const ask: AskUser = async (summary, findings, windowTitle) => {
      const { approvalTimeoutSec } = gateway.deps.settings();
      await gateway.gate.gated({
        session,
        method: "plan.step",
        kind: "action",
        summary,
        findings,
        ...(windowTitle ? { windowTitle } : {}),
        approvalWaitMs: boundedDelay(approvalTimeoutMs(approvalTimeoutSec) + DECISION_MARGIN_MS, { fallback: 0 }),
        run: async () => undefined,
      });
    };
    // What the run's start approved for the step is the step's own input, not its dialog's or its capture's.
    const approved = around ? new Set<string>() : gateway.approvedAtStart(agentName, template ?? step);
    const of =
      around === "dialog" ? "dialog handling at step" : around === "capture" ? "output capture at step" : "step";
    return agentActor(
      askingGate(ask, session.tier, approved, { suffix: ` (${of} ${step.id} of a run of ${session.name})` }).gate,
    );
  };
}
