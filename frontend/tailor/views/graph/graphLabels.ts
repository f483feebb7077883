// The graph's three label modes: a few labels at a time whose groups take turns, every label at
// once, or only the pointed-at and selected node's. The turns advance on the given timers.

import type { TimerApi } from "../../../common/clock";
import {
  LABEL_ROTATE_SECONDS_DEFAULT,
  type LabelBox,
  type LabelLayoutInput,
  labelBox,
  layoutLabels,
} from "../../../worldModel/views/worldField";

export type GraphLabelMode = "turns" | "all" | "pointed";

export const LABEL_MODE_TEXTS: Record<GraphLabelMode, string> = {
  turns: "a few at a time, taking turns",
  all: "every node at once",
  pointed: "only what you point at",
};

/** Labels shown at once while they take turns, besides the pointed-at ones. */
export const TURN_LABEL_LIMIT = 9;
export const LABEL_TURN_MS = LABEL_ROTATE_SECONDS_DEFAULT * 1000;

const LAYOUTS: Record<GraphLabelMode, (input: LabelLayoutInput) => LabelBox[]> = {
  turns: (input) => layoutLabels({ ...input, limit: TURN_LABEL_LIMIT }),
  all: ({ candidates }) => candidates.map(labelBox),
  pointed: ({ candidates }) => candidates.filter((candidate) => candidate.pinned).map(labelBox),
};

export const graphLabels = (mode: GraphLabelMode) => LAYOUTS[mode];

/** The seconds of label time after `turn` turns: what the label layout takes as its clock. */
export const turnSeconds = (turn: number) => turn * LABEL_ROTATE_SECONDS_DEFAULT;

/** Calls `onTurn` with 1, 2, 3… every turn until the returned stop is called. */
export function startLabelTurns(timers: TimerApi, onTurn: (turn: number) => void): () => void {
  let turn = 0;
  let handle: unknown = null;
  const next = () => {
    handle = timers.setTimeout(() => {
      turn += 1;
      onTurn(turn);
      next();
    }, LABEL_TURN_MS);
  };
  next();
  return () => timers.clearTimeout(handle);
}
