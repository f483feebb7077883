// Where a coachmark card goes beside its anchor: on the step's side when it fits there; else on the
// first side that fits of bottom, top, right and left, in that order; when none fits, on the step's
// side, pulled inside the window's margin. A side fits when the card lies inside the window's
// margin along that side's axis and, shifted along the other axis inside the margin, covers none of
// what the anchor keeps clear (its content, such as a tab's panel, or the row of controls beside
// it, such as the plan dock's header). To clear the content the card may slide along the other axis
// as far as it still faces its anchor, so a tab's card may sit beside the tab and end where the
// panel begins. Only when no side fits so does the card move further out along its side's axis, past
// content that lies between it and its anchor: the run controls' card goes above the dock's header
// rather than over it.
// The card is reckoned at its drawn size where the view knows it.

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

type Point = { left: number; top: number };

interface Size {
  width: number;
  height: number;
}

/** The order the sides are tried in once the step's own side does not fit. */
const FALLBACK_ORDER: readonly Placement[] = ["bottom", "top", "right", "left"];

function positionOn(side: Placement, anchor: RectLike, card: Size): Point {
  const centreX = anchor.left + anchor.width / 2 - card.width / 2;
  const centreY = anchor.top + anchor.height / 2 - card.height / 2;
  switch (side) {
    case "top":
      return { left: centreX, top: anchor.top - COACHMARK_GAP - card.height };
    case "bottom":
      return { left: centreX, top: anchor.top + anchor.height + COACHMARK_GAP };
    case "left":
      return { left: anchor.left - COACHMARK_GAP - card.width, top: centreY };
    case "right":
      return { left: anchor.left + anchor.width + COACHMARK_GAP, top: centreY };
  }
}

/** Crossing along the side's own axis only: along the other one a shift mends it, a flip would not. */
function crossesEdge(side: Placement, at: Point, card: Size, viewport: Size): boolean {
  if (side === "top" || side === "bottom")
    return at.top < COACHMARK_MARGIN || at.top + card.height > viewport.height - COACHMARK_MARGIN;
  return at.left < COACHMARK_MARGIN || at.left + card.width > viewport.width - COACHMARK_MARGIN;
}

function overlaps(at: Point, card: Size, other: RectLike): boolean {
  return (
    at.left < other.left + other.width &&
    other.left < at.left + card.width &&
    at.top < other.top + other.height &&
    other.top < at.top + card.height
  );
}

const clamp = (value: number, low: number, high: number) => Math.max(low, Math.min(value, Math.max(low, high)));

/** The places along the side's own axis: 14 pixels off the anchor, or else just past a content. */
function axisPlaces(side: Placement, at: Point, card: Size, contents: readonly RectLike[], pushed: boolean): Point[] {
  if (!pushed) return [at];
  const past = (c: RectLike): Point => {
    switch (side) {
      case "top":
        return { ...at, top: c.top - COACHMARK_GAP - card.height };
      case "bottom":
        return { ...at, top: c.top + c.height + COACHMARK_GAP };
      case "left":
        return { ...at, left: c.left - COACHMARK_GAP - card.width };
      case "right":
        return { ...at, left: c.left + c.width + COACHMARK_GAP };
    }
  };
  const outward = side === "top" || side === "left" ? -1 : 1;
  const axis: "left" | "top" = side === "top" || side === "bottom" ? "top" : "left";
  return contents
    .map(past)
    .filter((p) => (p[axis] - at[axis]) * outward > 0)
    .sort((a, b) => (a[axis] - b[axis]) * outward);
}

/** Where the card lies on `side`, shifted along the other axis; null when the side does not fit. */
function fittedOn(
  side: Placement,
  anchor: RectLike,
  card: Size,
  viewport: Size,
  contents: readonly RectLike[],
  pushed: boolean,
): Point | null {
  const across: "left" | "top" = side === "top" || side === "bottom" ? "left" : "top";
  const length = across === "left" ? card.width : card.height;
  const room = across === "left" ? viewport.width : viewport.height;
  const inside = (value: number) => clamp(value, COACHMARK_MARGIN, room - COACHMARK_MARGIN - length);
  const anchorStart = anchor[across];
  const anchorEnd = anchorStart + (across === "left" ? anchor.width : anchor.height);
  // The centred place first, then the places that end where a content begins or begin where it ends.
  const edges = contents.flatMap((c) => [c[across] - length, c[across] + (across === "left" ? c.width : c.height)]);
  for (const at of axisPlaces(side, positionOn(side, anchor, card), card, contents, pushed)) {
    if (crossesEdge(side, at, card, viewport)) continue;
    const centred = inside(at[across]);
    const slid = edges
      .map(inside)
      .filter((value) => value < anchorEnd && value + length > anchorStart)
      .sort((a, b) => Math.abs(a - centred) - Math.abs(b - centred));
    const clear = [centred, ...slid]
      .map((value) => ({ ...at, [across]: value }))
      .find((p) => contents.every((c) => !overlaps(p, card, c)));
    if (clear) return clear;
  }
  return null;
}

export function placeCoachmark(
  anchor: RectLike,
  placement: Placement,
  viewport: Size,
  options: { content?: readonly RectLike[]; card?: Size } = {},
): { side: Placement; left: number; top: number } {
  const card = options.card ?? { width: COACHMARK_WIDTH, height: COACHMARK_HEIGHT };
  const contents = options.content ?? [];
  const sides = [placement, ...FALLBACK_ORDER];
  for (const pushed of [false, true])
    for (const side of sides) {
      const at = fittedOn(side, anchor, card, viewport, contents, pushed);
      if (at) return { side, ...at };
    }
  const at = positionOn(placement, anchor, card);
  return {
    side: placement,
    left: clamp(at.left, COACHMARK_MARGIN, viewport.width - COACHMARK_MARGIN - card.width),
    top: clamp(at.top, COACHMARK_MARGIN, viewport.height - COACHMARK_MARGIN - card.height),
  };
}
