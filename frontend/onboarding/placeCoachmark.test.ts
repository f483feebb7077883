import { describe, expect, it } from "vitest";
import { placeCoachmark } from "./placeCoachmark";

const viewport = { width: 1400, height: 900 };
const middle = { left: 600, top: 400, width: 200, height: 40 };

describe("placeCoachmark", () => {
  it.each([
    ["top", { side: "top", left: 540, top: 226 }],
    ["bottom", { side: "bottom", left: 540, top: 454 }],
    ["left", { side: "left", left: 266, top: 340 }],
    ["right", { side: "right", left: 814, top: 340 }],
  ] as const)("on the %s side when it fits", (placement, expected) => {
    expect(placeCoachmark(middle, placement, viewport)).toEqual(expected);
  });

  // An anchor near each edge of the 1400 × 900 window, asked for the side facing that edge: the first
  // side of bottom, top, right and left that fits takes the card, which is then shifted inside the
  // 8-pixel margin along the other axis.
  it.each([
    ["top edge", { left: 1300, top: 10, width: 90, height: 20 }, "top", { side: "bottom", left: 1072, top: 44 }],
    ["bottom edge", { left: 600, top: 860, width: 200, height: 32 }, "bottom", { side: "top", left: 540, top: 686 }],
    // Bottom comes before the opposite side.
    ["left edge", { left: 10, top: 20, width: 100, height: 40 }, "left", { side: "bottom", left: 8, top: 74 }],
    ["right edge", { left: 1300, top: 800, width: 90, height: 40 }, "right", { side: "top", left: 1072, top: 626 }],
  ] as const)("an anchor at the %s takes the first side that fits", (_edge, anchor, placement, expected) => {
    expect(placeCoachmark(anchor, placement, viewport)).toEqual(expected);
  });

  it.each([
    // The side fits but only after a shift along the edge: it is kept, not flipped.
    [
      "kept, shifted along the edge",
      { left: 1350, top: 400, width: 40, height: 20 },
      "bottom",
      { side: "bottom", left: 1072, top: 434 },
    ],
    // Neither bottom nor top fits a tall anchor; the right has room.
    [
      "past the opposite side to the right",
      { left: 10, top: 100, width: 100, height: 700 },
      "bottom",
      { side: "right", left: 124, top: 370 },
    ],
    // No side fits: the step's own side, pulled inside.
    [
      "no side fits",
      { left: 40, top: 40, width: 1320, height: 820 },
      "bottom",
      { side: "bottom", left: 540, top: 732 },
    ],
  ] as const)("%s", (_case, anchor, placement, expected) => {
    expect(placeCoachmark(anchor, placement, viewport)).toEqual(expected);
  });

  it("a side that would cover the anchor's content flips, and one that does not stays", () => {
    const tab = { left: 266, top: 190, width: 74, height: 32 };
    const panel = { left: 266, top: 222, width: 868, height: 500 };
    expect(placeCoachmark(tab, "bottom", viewport, { content: [panel] })).toEqual({ side: "top", left: 143, top: 16 });
    const elsewhere = { left: 0, top: 0, width: 10, height: 10 };
    expect(placeCoachmark(tab, "bottom", viewport, { content: [elsewhere] }).side).toBe("bottom");
  });

  // The settings dialog's API Keys tab and its panel as the app draws them, the card at its drawn
  // 176 pixels. At 1280 × 720 neither below (the panel) nor above (the window's edge) has room, and
  // the card on the right slides up until it ends where the panel begins.
  it.each([
    [
      "1280 × 720",
      { width: 1280, height: 720 },
      { left: 207, top: 168, width: 74, height: 34 },
      { left: 207, top: 203, width: 866, height: 344 },
      { side: "right", left: 295, top: 27 },
    ],
    [
      "1400 × 900",
      { width: 1400, height: 900 },
      { left: 267, top: 198, width: 74, height: 34 },
      { left: 267, top: 233, width: 866, height: 464 },
      { side: "top", left: 144, top: 8 },
    ],
  ] as const)("the API Keys tab at %s", (_size, view, tab, panel, expected) => {
    const placed = placeCoachmark(tab, "bottom", view, { content: [panel], card: { width: 320, height: 176 } });
    expect(placed).toEqual(expected);
  });

  it("a card slides only as far as it still faces its anchor", () => {
    // Below, the card would have to slide off its tab to clear the panel: it goes above instead.
    const tab = { left: 207, top: 400, width: 74, height: 34 };
    const panel = { left: 207, top: 600, width: 866, height: 100 };
    const placed = placeCoachmark(tab, "bottom", { width: 1280, height: 720 }, { content: [panel] });
    expect(placed.side).toBe("top");
    // On the right it slides down to begin where the content ends, still beside the tab.
    const below = { left: 207, top: 300, width: 866, height: 120 };
    expect(placeCoachmark(tab, "right", { width: 1280, height: 720 }, { content: [below] })).toEqual({
      side: "right",
      left: 295,
      top: 420,
    });
  });

  it("beside a row of controls with the plan dock's header above it, goes above the header when nothing else fits", () => {
    const card = { width: 320, height: 176 };
    const header = { left: 300, top: 713, width: 900, height: 20 };
    const runControls = { left: 300, top: 760, width: 900, height: 26 };
    expect(placeCoachmark(runControls, "top", viewport, { content: [header], card })).toEqual({
      side: "top",
      left: 590,
      top: 523,
    });
    // With room below the row, the card takes that side and leaves the header where it is.
    const higher = { ...runControls, top: 560 };
    expect(placeCoachmark(higher, "top", viewport, { content: [{ ...header, top: 513 }], card })).toEqual({
      side: "bottom",
      left: 590,
      top: 600,
    });
  });

  it("places by the card's drawn height, so a tall card stays inside the window", () => {
    const atBottom = { left: 600, top: 860, width: 200, height: 32 };
    const tall = { width: 320, height: 240 };
    expect(placeCoachmark(atBottom, "bottom", viewport, { card: tall })).toMatchObject({ side: "top", top: 606 });
    const whole = { left: 40, top: 40, width: 1320, height: 820 };
    const inside = placeCoachmark(whole, "bottom", viewport, { card: tall });
    expect(inside.top + tall.height).toBeLessThanOrEqual(viewport.height - 8);
  });
});

describe("placeCoachmark over generated anchors", () => {
  const SEED = 20261217;
  const SIDES = ["top", "bottom", "left", "right"] as const;
  const card = { width: 320, height: 160 };
  // Where a side puts the card before any shift, and whether that lies inside the margin along its axis.
  const fitsAlongAxis = (
    side: (typeof SIDES)[number],
    a: { left: number; top: number; width: number; height: number },
    view: { width: number; height: number },
  ) => {
    if (side === "top") return a.top - 14 - card.height >= 8;
    if (side === "bottom") return a.top + a.height + 14 + card.height <= view.height - 8;
    if (side === "left") return a.left - 14 - card.width >= 8;
    return a.left + a.width + 14 + card.width <= view.width - 8;
  };

  it(`takes the step's side, else the first of bottom, top, right, left that fits, else the step's side (seed ${SEED})`, () => {
    let state = SEED;
    const next = (below: number) => (state = (state * 1103515245 + 12345) % 2147483648) % below;
    for (let i = 0; i < 2000; i += 1) {
      const view = { width: 800 + next(1200), height: 500 + next(700) };
      const anchor = { left: next(view.width), top: next(view.height), width: 1 + next(400), height: 1 + next(300) };
      const placement = SIDES[next(4)];
      const placed = placeCoachmark(anchor, placement, view, { card });
      const expected =
        [placement, "bottom", "top", "right", "left"].find((side) =>
          fitsAlongAxis(side as (typeof SIDES)[number], anchor, view),
        ) ?? placement;
      const where = `seed ${SEED}, case ${i}: ${JSON.stringify({ view, anchor, placement })}`;
      expect(placed.side, where).toBe(expected);
      expect(placed.left, where).toBeGreaterThanOrEqual(8);
      expect(placed.top, where).toBeGreaterThanOrEqual(8);
      expect(placed.left + card.width, where).toBeLessThanOrEqual(view.width - 8);
      expect(placed.top + card.height, where).toBeLessThanOrEqual(view.height - 8);
    }
  });

  it(`never covers a header row above the anchor while the window has room above it (seed ${SEED})`, () => {
    let state = SEED;
    const next = (below: number) => (state = (state * 1103515245 + 12345) % 2147483648) % below;
    for (let i = 0; i < 2000; i += 1) {
      const view = { width: 800 + next(1200), height: 500 + next(700) };
      const width = 200 + next(view.width - 200);
      const left = next(view.width - width + 1);
      const header = { left, top: 8 + next(view.height - 60), width, height: 16 + next(20) };
      const row = { left, top: header.top + header.height + next(60), width, height: 20 + next(20) };
      if (row.top + row.height > view.height) continue;
      const placed = placeCoachmark(row, SIDES[next(4)], view, { content: [header], card });
      if (header.top - 14 - card.height < 8) continue;
      const box = { ...placed, width: card.width, height: card.height };
      const where = `seed ${SEED}, case ${i}: ${JSON.stringify({ view, header, row, placed })}`;
      const apart = (a: typeof box, b: typeof header) =>
        a.left >= b.left + b.width ||
        b.left >= a.left + a.width ||
        a.top >= b.top + b.height ||
        b.top >= a.top + a.height;
      expect(apart(box, header) && apart(box, row), where).toBe(true);
      expect(placed.top >= 8 && placed.top + card.height <= view.height - 8, where).toBe(true);
    }
  });
});
