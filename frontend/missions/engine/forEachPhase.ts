// A forEach phase: its steps once per item of the list it reads, with the item bound under the
// phase's `as` name for the time of the loop, and the earlier value of that name restored after.
// The list and the item the loop is on are kept in the run, and the step in the engine's step
// index, so a phase resumed after a pause, a retry or an approval goes on where it stopped and
// never repeats what an earlier item already did.

import type { MissionPhase, MissionStep } from "../../plan/planTypes";
import { forEachCap, forEachItems, itemOutput, itemPreview } from "./forEachItems";
import type { ForEachPosition, RunState } from "./runState";

export interface ForEachRun {
  run(): RunState;
  log(message: string): void;
  /** One step as an item of the loop; false ends the loop body. */
  runStep(template: MissionStep): Promise<boolean>;
  isRunning(): boolean;
  stepIndex(): number;
  setStepIndex(index: number): void;
}

/** The loop's position: kept from an earlier entry of this phase, else read now; null for no items. */
function loopPosition(phase: MissionPhase, loop: ForEachRun): ForEachPosition | null {
  const run = loop.run();
  if (run.forEachLoop?.phaseId === phase.id) return run.forEachLoop;
  const forEach = phase.forEach!;
  const items = forEachItems(forEach, run.captures.get(forEach.itemsFrom));
  if (items.length === 0) {
    loop.log(
      `forEach "${phase.label}": 0 items from {{${forEach.itemsFrom}}} — skipping the phase (an empty list is not a failure).`,
    );
    return null;
  }
  const cap = forEachCap(forEach);
  if (items.length > cap)
    loop.log(`forEach "${phase.label}": ${items.length} items found, running the first ${cap} (cap).`);
  run.forEachLoop = { phaseId: phase.id, items: items.slice(0, cap), itemIndex: 0 };
  loop.setStepIndex(0);
  return run.forEachLoop;
}

/** False when the run paused, stopped or failed inside the loop. */
export async function runForEachPhase(phase: MissionPhase, loop: ForEachRun): Promise<boolean> {
  const forEach = phase.forEach!;
  const position = loopPosition(phase, loop);
  if (!position) return true;
  const { items } = position;
  const run = loop.run();
  const had = run.captures.has(forEach.as);
  const saved = run.captures.get(forEach.as);
  run.inForEach = true;
  try {
    for (; position.itemIndex < items.length; position.itemIndex++, loop.setStepIndex(0)) {
      const first = loop.stepIndex();
      if (first >= phase.steps.length) continue;
      const item = items[position.itemIndex];
      run.captures.set(forEach.as, itemOutput(phase.id, forEach.as, item));
      if (first === 0)
        loop.log(
          `forEach "${phase.label}" [${position.itemIndex + 1}/${items.length}] ${forEach.as}="${itemPreview(item.text)}"`,
        );
      for (let index = first; index < phase.steps.length; index++) {
        loop.setStepIndex(index);
        run.stepsRun += 1;
        if (!(await loop.runStep(phase.steps[index]))) return false;
        // A completed step is passed even when Pause came while it ran, so Resume never repeats it.
        if (!loop.isRunning()) {
          loop.setStepIndex(index + 1);
          return false;
        }
      }
      if (run.skipRestOfPhase) {
        run.skipRestOfPhase = false;
        loop.log(`forEach "${phase.label}": skipped by user after item ${position.itemIndex + 1}.`);
        break;
      }
    }
    return true;
  } finally {
    run.inForEach = false;
    if (had) run.captures.set(forEach.as, saved!);
    else run.captures.delete(forEach.as);
  }
}
