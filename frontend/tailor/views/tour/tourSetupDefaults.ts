// The Tour dialog's first setup: where native windows can be recorded (the desktop shell on
// Windows) every tracked one is, and the screen is not shared; elsewhere the shared screen is all
// the tour can see.

import type { OpenWindow } from "../../candidates/surfaceBinding";
import type { TourSetup } from "../../tour/tourTypes";

/** Only the desktop's own windows record clicks and typing; browser tabs and pages do not. */
export const recordableWindows = (windows: readonly OpenWindow[]) =>
  windows.filter((window) => window.id.startsWith("native_"));

export interface TourSetupFacts {
  recordsWindows: boolean;
  windows: readonly OpenWindow[];
  speechAvailable: boolean;
  describeScreens: boolean;
}

export function defaultTourSetup(facts: TourSetupFacts): TourSetup {
  const recorded = facts.recordsWindows ? recordableWindows(facts.windows).map((window) => window.id) : [];
  return {
    title: "",
    shareScreen: !facts.recordsWindows,
    recordWindowIds: recorded,
    narrate: facts.speechAvailable,
    describeScreens: facts.describeScreens,
    localOnly: false,
  };
}

/** Tour time as m:ss (h:mm:ss past an hour). */
export function elapsedText(ms: number): string {
  const seconds = Math.max(0, Math.floor(ms / 1000));
  const pad = (n: number) => String(n).padStart(2, "0");
  const hours = Math.floor(seconds / 3600);
  const minutes = Math.floor((seconds % 3600) / 60);
  const rest = pad(seconds % 60);
  return hours ? `${hours}:${pad(minutes)}:${rest}` : `${minutes}:${rest}`;
}
