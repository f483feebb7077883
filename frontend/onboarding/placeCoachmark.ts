// Where a coachmark card goes beside its anchor: the step's side when it fits, else the first
// side that fits of bottom, top, right, left, else the preferred place pulled inside the margin.

export type Placement = "top" | "bottom" | "left" | "right";

export const COACHMARK_WIDTH = 320;
export const COACHMARK_HEIGHT = 160;
export const COACHMARK_GAP = 14;
export const COACHMARK_MARGIN = 8;

export interface RectLike {
  left: number;
  top: number;
  width: number;
  height: number;
}

const FALLBACK_ORDER: Placement[] = ["bottom", "top", "right", "left"];

function positionOn(side: Placement, anchor: RectLike): { left: number; top: number } {
  const centreX = anchor.left + anchor.width / 2 - COACHMARK_WIDTH / 2;
  const centreY = anchor.top + anchor.height / 2 - COACHMARK_HEIGHT / 2;
  switch (side) {
    case "top":
      return { left: centreX, top: anchor.top - COACHMARK_GAP - COACHMARK_HEIGHT };
    case "bottom":
      return { left: centreX, top: anchor.top + anchor.height + COACHMARK_GAP };
    case "left":
      return { left: anchor.left - COACHMARK_GAP - COACHMARK_WIDTH, top: centreY };
    case "right":
      return { left: anchor.left + anchor.width + COACHMARK_GAP, top: centreY };
  }
}

function fits(at: { left: number; top: number }, viewport: { width: number; height: number }): boolean {
  return (
    at.left >= COACHMARK_MARGIN &&
    at.top >= COACHMARK_MARGIN &&
    at.left + COACHMARK_WIDTH <= viewport.width - COACHMARK_MARGIN &&
    at.top + COACHMARK_HEIGHT <= viewport.height - COACHMARK_MARGIN
  );
}

const clamp = (value: number, low: number, high: number) => Math.max(low, Math.min(value, Math.max(low, high)));

export function placeCoachmark(
  anchor: RectLike,
  placement: Placement,
  viewport: { width: number; height: number },
): { side: Placement; left: number; top: number } {
  for (const side of [placement, ...FALLBACK_ORDER.filter((s) => s !== placement)]) {
    const at = positionOn(side, anchor);
    if (fits(at, viewport)) return { side, ...at };
  }
  const at = positionOn(placement, anchor);
  return {
    side: placement,
    left: clamp(at.left, COACHMARK_MARGIN, viewport.width - COACHMARK_MARGIN - COACHMARK_WIDTH),
    top: clamp(at.top, COACHMARK_MARGIN, viewport.height - COACHMARK_MARGIN - COACHMARK_HEIGHT),
  };
}
