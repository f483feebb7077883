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

  // An anchor near each edge of the 1400 × 900 window, asked for the side facing that edge: the card
  // flips to the opposite side, then is shifted inside the 8-pixel margin along the other axis.
  it.each([
    ["top edge", { left: 1300, top: 10, width: 90, height: 20 }, "top", { side: "bottom", left: 1072, top: 44 }],
    ["bottom edge", { left: 600, top: 860, width: 200, height: 32 }, "bottom", { side: "top", left: 540, top: 686 }],
    ["left edge", { left: 10, top: 20, width: 100, height: 40 }, "left", { side: "right", left: 124, top: 8 }],
    ["right edge", { left: 1300, top: 800, width: 90, height: 40 }, "right", { side: "left", left: 966, top: 732 }],
  ] as const)("an anchor at the %s flips to the opposite side", (_edge, anchor, placement, expected) => {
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
    // Neither side fits: flipped once, then pulled inside.
    [
      "flipped, then pulled inside",
      { left: 10, top: 100, width: 100, height: 700 },
      "bottom",
      { side: "top", left: 8, top: 8 },
    ],
  ] as const)("%s", (_case, anchor, placement, expected) => {
    expect(placeCoachmark(anchor, placement, viewport)).toEqual(expected);
  });

  it("a side that would cover the anchor's content flips, and one that does not stays", () => {
    const tab = { left: 266, top: 190, width: 74, height: 32 };
    const panel = { left: 266, top: 222, width: 868, height: 500 };
    expect(placeCoachmark(tab, "bottom", viewport, { content: panel })).toEqual({ side: "top", left: 143, top: 16 });
    const elsewhere = { left: 0, top: 0, width: 10, height: 10 };
    expect(placeCoachmark(tab, "bottom", viewport, { content: elsewhere }).side).toBe("bottom");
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
