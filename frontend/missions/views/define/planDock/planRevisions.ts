// The dock's undo and redo of accepted plan changes: at most 12 entries each, the oldest dropped.

import type { MultiWindowMissionPlan } from "../../../../plan/planTypes";

export const REVISION_LIMIT = 12;
export const REDO_LABEL = "Redo current plan";

export interface PlanRevision {
  plan: MultiWindowMissionPlan;
  label: string;
  ts: number;
}

interface RedoEntry extends PlanRevision {
  /** The label the entry had on the undo stack, so a redo puts it back under that label. */
  undoneLabel: string;
}

/** What a step of the history asks the dock to adopt, and the note it shows. */
export interface RevisionStep {
  plan: MultiWindowMissionPlan;
  notice: string;
}

export class PlanRevisions {
  private undoStack: PlanRevision[] = [];
  private redoStack: RedoEntry[] = [];

  constructor(private readonly now: () => number) {}

  canUndo(): boolean {
    return this.undoStack.length > 0;
  }

  canRedo(): boolean {
    return this.redoStack.length > 0;
  }

  undoEntries(): readonly PlanRevision[] {
    return this.undoStack;
  }

  /** An accepted change: the previous plan goes on the undo stack under the change's label. */
  commit(previous: MultiWindowMissionPlan, next: MultiWindowMissionPlan, label: string): RevisionStep {
    this.push(this.undoStack, { plan: structuredClone(previous), label, ts: this.now() });
    this.redoStack = [];
    return { plan: next, notice: `${label} applied. Undo is available.` };
  }

  undo(current: MultiWindowMissionPlan): RevisionStep | null {
    const entry = this.undoStack.pop();
    if (!entry) return null;
    this.push(this.redoStack, {
      plan: structuredClone(current),
      label: REDO_LABEL,
      ts: this.now(),
      undoneLabel: entry.label,
    });
    return { plan: entry.plan, notice: `Undid ${entry.label}. Redo is available.` };
  }

  redo(current: MultiWindowMissionPlan): RevisionStep | null {
    const entry = this.redoStack.pop();
    if (!entry) return null;
    this.push(this.undoStack, { plan: structuredClone(current), label: entry.undoneLabel, ts: this.now() });
    return { plan: entry.plan, notice: "Redid the plan change. Undo is available." };
  }

  /** A different plan was loaded from outside the dock. */
  clear(): void {
    this.undoStack = [];
    this.redoStack = [];
  }

  private push<T>(stack: T[], entry: T): void {
    stack.push(entry);
    if (stack.length > REVISION_LIMIT) stack.shift();
  }
}
