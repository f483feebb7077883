// A forEach phase: its steps once per item of the list it reads, with the item bound under the
// phase's `as` name for the time of the loop, and the earlier value of that name restored after.

import type { MissionPhase, MissionStep } from "../../plan/planTypes";
import { forEachCap, forEachItems, itemOutput, itemPreview } from "./forEachItems";
import type { RunState } from "./runState";

export interface ForEachRun {
  run(): RunState;
  log(message: string): void;
  /** One step as an item of the loop; false ends the loop body. */
  runStep(template: MissionStep): Promise<boolean>;
  isRunning(): boolean;
}

/** False when the run paused, stopped or failed inside the loop. */
export async function runForEachPhase(phase: MissionPhase, loop: ForEachRun): Promise<boolean> {
  const forEach = phase.forEach!;
  const items = forEachItems(forEach, loop.run().captures.get(forEach.itemsFrom));
  if (items.length === 0) {
    loop.log(
      `forEach "${phase.label}": 0 items from {{${forEach.itemsFrom}}} — skipping the phase (an empty list is not a failure).`,
    );
    return true;
  }
  const cap = forEachCap(forEach);
  if (items.length > cap)
    loop.log(`forEach "${phase.label}": ${items.length} items found, running the first ${cap} (cap).`);
  const chosen = items.slice(0, cap);
  const had = loop.run().captures.has(forEach.as);
  const saved = loop.run().captures.get(forEach.as);
  loop.run().inForEach = true;
  try {
    for (let index = 0; index < chosen.length; index++) {
      const item = chosen[index];
      loop.run().captures.set(forEach.as, itemOutput(phase.id, forEach.as, item));
      loop.log(`forEach "${phase.label}" [${index + 1}/${chosen.length}] ${forEach.as}="${itemPreview(item.text)}"`);
      for (const template of phase.steps) {
        const ok = await loop.runStep(template);
        if (!ok || !loop.isRunning()) return false;
      }
      if (loop.run().skipRestOfPhase) {
        loop.run().skipRestOfPhase = false;
        loop.log(`forEach "${phase.label}": skipped by user after item ${index + 1}.`);
        break;
      }
    }
    return true;
  } finally {
    loop.run().inForEach = false;
    if (had) loop.run().captures.set(forEach.as, saved!);
    else loop.run().captures.delete(forEach.as);
  }
}
