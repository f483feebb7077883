// What every row of the plan editor reads: whether it may change the plan and the roads to do so.

import type { MultiWindowMissionPlan } from "../../../../plan/planTypes";
import type { EditResult } from "./planEdits";
import type { RecordingPlace } from "./recordedSteps";
import type { VaultKeyEntry } from "./variables";

/** A window the windowId picker offers. */
export interface WindowChoice {
  id: string;
  label: string;
}

export interface EditorContext {
  plan: MultiWindowMissionPlan;
  editable: boolean;
  /** Applies an edit: a refused one shows its notice, an accepted one is committed. */
  apply: (result: EditResult) => void;
  notice: (text: string) => void;
  windows: readonly WindowChoice[];
  vault: readonly VaultKeyEntry[];
  /** Opens the refine dialog with one item selected; absent without the refine road. */
  refineItem?: (key: string) => void;
  /** Records steps into the plan at a place; absent without the recording road. */
  record?: (place: RecordingPlace) => void;
}
