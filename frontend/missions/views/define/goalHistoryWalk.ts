// Walking the saved goals from the goal input: Ctrl+ArrowUp goes older, Ctrl+ArrowDown newer,
// and past the newest back to the text that was being typed.

export interface GoalWalkState {
  /** Saved goals, newest first. */
  history: readonly string[];
  /** -1: the typed text is shown. */
  index: number;
  kept: string;
  goal: string;
}

export function walkOlder(state: GoalWalkState): GoalWalkState {
  if (state.history.length === 0) return state;
  const next = Math.min(state.index + 1, state.history.length - 1);
  if (next === state.index) return state;
  const kept = state.index === -1 ? state.goal : state.kept;
  return { ...state, index: next, kept, goal: state.history[next] };
}

export function walkNewer(state: GoalWalkState): GoalWalkState {
  if (state.index === -1) return state;
  const next = state.index - 1;
  if (next === -1) return { ...state, index: -1, goal: state.kept };
  return { ...state, index: next, goal: state.history[next] };
}

/** Typing shows the typed text again. */
export function typeGoal(state: GoalWalkState, goal: string): GoalWalkState {
  return { ...state, goal, index: -1 };
}
