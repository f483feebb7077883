// The road from outside the Define view into its goal box and flash line. The view attaches while
// it is shown; a goal set while it is not shown waits and fills the box when the view comes back.

import type { FlashTone } from "../../../ui/flashMessage";

export interface DefineViewTarget {
  setGoal(goal: string): void;
  flash(text: string, tone?: FlashTone): void;
}

export class DefineGoalSeam {
  private target: DefineViewTarget | undefined;
  private pendingGoal: string | undefined;

  setGoal(goal: string): void {
    if (this.target) this.target.setGoal(goal);
    else this.pendingGoal = goal;
  }

  /** Shown only while the view is attached; a flash for a hidden view is dropped. */
  flash(text: string, tone?: FlashTone): void {
    this.target?.flash(text, tone);
  }

  attach(target: DefineViewTarget): () => void {
    this.target = target;
    if (this.pendingGoal !== undefined) {
      target.setGoal(this.pendingGoal);
      this.pendingGoal = undefined;
    }
    return () => {
      if (this.target === target) this.target = undefined;
    };
  }
}
