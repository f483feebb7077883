// Selection mode of the dock: phases and steps picked by click, drag ranges and Ctrl/Cmd toggles.
// Keys are the refiner's selection keys; `allSelectionKeys` gives their display order.

import { selectionCounts } from "../../../refine/selection";

export interface SelectionState {
  selected: ReadonlySet<string>;
  /** While the pointer is down: where the drag began, the selection before it, and its effect. */
  drag: { anchor: string; base: ReadonlySet<string>; remove: boolean } | null;
}

export const EMPTY_SELECTION: SelectionState = { selected: new Set(), drag: null };

/** A press on an item: alone, or (toggle) flipped within the current selection. */
export function pressItem(state: SelectionState, key: string, toggle: boolean): SelectionState {
  if (!toggle) return { selected: new Set([key]), drag: { anchor: key, base: new Set(), remove: false } };
  const remove = state.selected.has(key);
  const selected = new Set(state.selected);
  if (remove) selected.delete(key);
  else selected.add(key);
  return { selected, drag: { anchor: key, base: new Set(state.selected), remove } };
}

/** The pointer moved over an item while pressed: the range from the anchor is added or removed. */
export function dragOver(state: SelectionState, key: string, order: readonly string[]): SelectionState {
  const drag = state.drag;
  if (!drag) return state;
  const from = order.indexOf(drag.anchor);
  const to = order.indexOf(key);
  if (from < 0 || to < 0) return state;
  const range = order.slice(Math.min(from, to), Math.max(from, to) + 1);
  const selected = new Set(drag.base);
  for (const item of range) {
    if (drag.remove) selected.delete(item);
    else selected.add(item);
  }
  return { selected, drag };
}

export function release(state: SelectionState): SelectionState {
  return state.drag ? { selected: state.selected, drag: null } : state;
}

/** The selected keys in display order (stale keys of removed items dropped). */
export function orderedSelection(selected: ReadonlySet<string>, order: readonly string[]): string[] {
  return order.filter((key) => selected.has(key));
}

export const SELECTION_HINT = "Click or drag across phases or steps to highlight them. Cmd/Ctrl+click toggles one.";
export const SELECTION_EXIT_HINT = "Esc exits.";

export function selectionBarText(keys: readonly string[]): string {
  if (keys.length === 0) return `${SELECTION_HINT} ${SELECTION_EXIT_HINT}`;
  const { phases, steps } = selectionCounts(keys);
  return `${keys.length} selected · ${phases} phase(s), ${steps} step(s) · Enter to refine, Esc to clear`;
}
