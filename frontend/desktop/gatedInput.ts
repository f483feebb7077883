// One input for someone other than the user, as one unit with its judgement: the reading of its
// target, the gate's verdict and the input go out under the lock, so no other input lands between
// them. A question is waited for outside the lock; once answered, the target is read again, and the
// approval holds only for the very target it named: a changed one is judged (and asked about)
// afresh, and one that keeps changing is refused.

import { errorText } from "../common/errorText";
import { type DispatchGate, type GateDecision, type GateVerdict, type GatedInput, sameTarget } from "./dispatchGate";
import type { InputLock } from "./inputLock";

/** How often a target may change under an approval before the input is refused. */
export const MAX_APPROVAL_ROUNDS = 3;
export const TARGET_CHANGED_REFUSAL = "refused: what the input would press changed while the approval waited";

type Unit = { done: true } | { refused: string } | { ask: () => Promise<GateVerdict>; input: GatedInput };

/** Runs `press` once `gate` lets it; answers the refusal's text, or null once pressed. */
export async function gatedInput(
  lock: InputLock,
  gate: DispatchGate,
  read: () => Promise<GatedInput>,
  press: () => Promise<unknown>,
): Promise<string | null> {
  let approved: GatedInput | null = null;
  for (let round = 0; round < MAX_APPROVAL_ROUNDS; round++) {
    const step = await lock.run(async (): Promise<Unit> => {
      const input = await read();
      if (approved && sameTarget(approved, input)) return (await press(), { done: true });
      let decision: GateDecision;
      try {
        decision = await gate(input);
      } catch (error) {
        return { refused: errorText(error) };
      }
      if ("ask" in decision) return { ask: decision.ask, input };
      if (!decision.proceed) return { refused: decision.message };
      await press();
      return { done: true };
    });
    if ("done" in step) return null;
    if ("refused" in step) return step.refused;
    let verdict: GateVerdict;
    try {
      verdict = await step.ask();
    } catch (error) {
      return errorText(error);
    }
    if (!verdict.proceed) return verdict.message;
    approved = step.input;
  }
  return TARGET_CHANGED_REFUSAL;
}
