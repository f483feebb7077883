// The screenshots of a tour: which are kept while it runs, and which are described at the end.

import { TOUR_MAX_DESCRIBED_FRAMES, TOUR_MAX_FRAMES, type TourNarration } from "./tourTypes";

export interface TourFrame {
  atMs: number;
  png: string;
}

/** Narration this close to a frame is the frame's context. */
const CONTEXT_WINDOW_MS = 20_000;
const CONTEXT_CHARS = 400;

/** Adds a frame; past the limit the second-oldest goes, so the opening screen always stays. */
export function keepFrame(frames: TourFrame[], frame: TourFrame): void {
  frames.push(frame);
  if (frames.length > TOUR_MAX_FRAMES) frames.splice(1, 1);
}

/** Every k-th frame, spread over the tour, at most the described limit. */
export function framesToDescribe(frames: readonly TourFrame[]): TourFrame[] {
  if (!frames.length) return [];
  const every = Math.ceil(frames.length / TOUR_MAX_DESCRIBED_FRAMES);
  return frames.filter((_, index) => index % every === 0).slice(0, TOUR_MAX_DESCRIBED_FRAMES);
}

/** What was said around a frame, quoted; empty when nothing was. */
export function frameContext(frame: TourFrame, narration: readonly TourNarration[]): string {
  const said = narration
    .filter((segment) => Math.abs(segment.atMs - frame.atMs) <= CONTEXT_WINDOW_MS)
    .map((segment) => segment.text.trim())
    .filter(Boolean)
    .join(" ")
    .slice(0, CONTEXT_CHARS);
  return said ? `Around this moment they said: "${said}"` : "";
}
