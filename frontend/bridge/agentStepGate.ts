// The engine's step gate for agents' runs. A click step by coordinates (or on no target) and a keys
// step ending in Enter, Return or Space cannot be judged from the plan: just before such a step
// runs, the element it will hit is read and judged, and a consequential one waits for the user in
// the approval dialog, as a direct action of the agent would. The user's own runs pass untouched.

import type { StepGate, StepGateVerdict } from "../missions/engine/engineWiring";
import {
  clickNeedsPointCheck,
  judgeFocusedKeys,
  judgePointClick,
  keysNeedFocusCheck,
  stepKeys,
  type TargetFinding,
} from "../missions/targetJudgement";
import type { MissionStep } from "../plan/planTypes";
import type { AgentGateway } from "./agentGateway";
import { errorText } from "../common/errorText";
import type { AgentTier } from "./agentSessions";
import type { BridgeDesktop } from "./methods/methodDeps";
import { keysFinding, unreadableFor } from "./methods/planFindings";

const PROCEED: StepGateVerdict = { proceed: true };
/** The run waits for the user's decision itself, a little past the approval's own time-out. */
const DECISION_MARGIN_MS = 1000;

type TargetReader = Pick<BridgeDesktop, "elementUnderClick" | "focusedElement">;

interface Judged {
  findings: TargetFinding[];
  summary: string;
}

async function judgeStep(desktop: TargetReader, step: MissionStep, tier: AgentTier): Promise<Judged | null> {
  const action = step.action.toLowerCase();
  const params = step.params;
  const windowId = typeof params.windowId === "string" ? params.windowId : "";
  const unreadable = unreadableFor(tier);
  if (clickNeedsPointCheck(action, params)) {
    const target = windowId ? await desktop.elementUnderClick(windowId, params).catch(() => null) : null;
    // A click that resolves to no point presses nothing; one whose point cannot be read is judged unread.
    if (!target) return null;
    const finding = judgePointClick(target.element, target.point, unreadable);
    const name = target.element?.name || `(${target.point.x}, ${target.point.y})`;
    return finding ? { findings: [finding], summary: `click “${name}”` } : null;
  }
  if (keysNeedFocusCheck(action, params)) {
    const keys = stepKeys(params);
    const focused = windowId ? await desktop.focusedElement(windowId).catch(() => null) : null;
    const finding = judgeFocusedKeys(keys, focused, unreadable);
    // The chord rule was already asked about when the run started; only the focus is new here.
    if (!finding || keysFinding(keys, tier)?.category === finding.category) return null;
    const on = focused?.name ? ` on “${focused.name}”` : "";
    return { findings: [finding], summary: `press ${String(Array.isArray(keys) ? keys.join("+") : keys)}${on}` };
  }
  return null;
}

export function agentStepGate(gateway: AgentGateway, desktop: TargetReader): StepGate {
  return async ({ planId, step }) => {
    const agentName = gateway.attributionFor(planId);
    if (!agentName) return PROCEED;
    const session = gateway.sessionOf(agentName);
    const judged = await judgeStep(desktop, step, session.tier);
    if (!judged) return PROCEED;
    const { approvalTimeoutSec } = gateway.deps.settings();
    const summary = `${judged.summary} (step ${step.id} of a run of ${session.name})`;
    try {
      await gateway.gate.gated({
        session,
        method: "plan.step",
        kind: "action",
        summary,
        findings: judged.findings,
        approvalWaitMs: Math.round(Math.max(0.05, approvalTimeoutSec) * 1000) + DECISION_MARGIN_MS,
        run: async () => true,
      });
      return PROCEED;
    } catch (error) {
      return { proceed: false, message: errorText(error) };
    }
  };
}
