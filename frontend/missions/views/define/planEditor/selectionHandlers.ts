// How editor items take part in the dock's selection mode.

import type { HTMLAttributes } from "react";

export interface SelectionHandlers {
  active: boolean;
  isSelected: (key: string) => boolean;
  /** Pointer props for an item; empty outside selection mode. */
  itemProps: (key: string) => HTMLAttributes<HTMLElement> & { "data-select-key"?: string };
}

export const NO_SELECTION: SelectionHandlers = {
  active: false,
  isSelected: () => false,
  itemProps: () => ({}),
};
