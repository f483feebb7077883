// The dispatch gate of everything an agent causes: its direct actions and every step of a run it
// started. The dispatcher hands over what it is about to press (the element under a click, the
// focus under an activation key); a consequential one asks the user and the input waits, with no
// key held, until the answer. What the call or the run's start already asked about (by category)
// is not asked again.

import { errorText } from "../common/errorText";
import { PROCEED, type DispatchGate } from "../desktop/dispatchGate";
import type { StepDispatchGate } from "../missions/engine/engineWiring";
import { describeInput, judgeInput } from "../missions/targetJudgement";
import type { AgentGateway } from "./agentGateway";
import type { AgentTier } from "./agentSessions";
import type { AskUser } from "./approvalGate";
import { unreadableFor } from "./methods/planFindings";

/** The run waits for the user's decision itself, a little past the approval's own time-out. */
const DECISION_MARGIN_MS = 1000;

export interface AskingGate {
  gate: DispatchGate;
  /** The error of the question that stopped the dispatch, if one did. */
  refusal(): unknown;
}

export function askingGate(
  ask: AskUser,
  tier: AgentTier,
  approved: ReadonlySet<string>,
  describe: { suffix?: string; windowTitle?: string } = {},
): AskingGate {
  let refusal: unknown = undefined;
  const gate: DispatchGate = async (input) => {
    const finding = judgeInput(input, unreadableFor(tier));
    if (!finding || approved.has(finding.category)) return PROCEED;
    try {
      await ask(`${describeInput(input)}${describe.suffix ?? ""}`, [finding], describe.windowTitle);
      return PROCEED;
    } catch (error) {
      refusal = error;
      return { proceed: false, message: errorText(error) };
    }
  };
  return { gate, refusal: () => refusal };
}

/** The gate of each step of an agent's run; none for the user's own runs. */
export function agentRunDispatchGate(gateway: AgentGateway): StepDispatchGate {
  return ({ planId, step, template }) => {
    const agentName = gateway.attributionFor(planId);
    if (!agentName) return undefined;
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
        approvalWaitMs: Math.round(Math.max(0.05, approvalTimeoutSec) * 1000) + DECISION_MARGIN_MS,
        run: async () => undefined,
      });
    };
    const approved = gateway.approvedAtStart(agentName, template ?? step);
    return askingGate(ask, session.tier, approved, { suffix: ` (step ${step.id} of a run of ${session.name})` }).gate;
  };
}
