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

  it("an anchor at the very bottom flips to the top", () => {
    expect(placeCoachmark({ left: 600, top: 860, width: 200, height: 32 }, "bottom", viewport)).toMatchObject({
      side: "top",
      top: 686,
    });
  });

  it("tries bottom, top, right, left in that order", () => {
    // At the left edge, tall enough that neither top nor bottom fits: right comes next.
    const tallLeft = { left: 10, top: 100, width: 100, height: 700 };
    expect(placeCoachmark(tallLeft, "left", viewport).side).toBe("right");
    // At the top edge, asked for the top: bottom comes first.
    expect(placeCoachmark({ left: 1000, top: 10, width: 90, height: 20 }, "top", viewport)).toEqual({
      side: "bottom",
      left: 885,
      top: 44,
    });
  });

  it("pulls the preferred place inside the margin when nothing fits", () => {
    const tiny = { width: 300, height: 150 };
    expect(placeCoachmark({ left: 100, top: 60, width: 50, height: 20 }, "bottom", tiny)).toEqual({
      side: "bottom",
      left: 8,
      top: 8,
    });
  });
});
