import { describe, expect, it } from "vitest";
import { pickTarget, pickedTargetLabel } from "./pickTarget";

describe("pickTarget", () => {
  it.each([
    ["a click", [0.4, 0.4], [0.4, 0.4], { kind: "point", relX: 0.4, relY: 0.4 }, "point 40%,40%"],
    [
      "movement under 1% both ways",
      [0.5, 0.5],
      [0.509, 0.491],
      { kind: "point", relX: 0.509, relY: 0.491 },
      "point 51%,49%",
    ],
    [
      "1% one way",
      [0.5, 0.5],
      [0.51, 0.5],
      { kind: "rect", relX: 0.5, relY: 0.5, relW: 0.01, relH: 0 },
      "region 1%×0%",
    ],
    [
      "a drag up and left",
      [0.8, 0.9],
      [0.2, 0.3],
      { kind: "rect", relX: 0.2, relY: 0.3, relW: 0.6, relH: 0.6 },
      "region 60%×60%",
    ],
    [
      "a drag out of the image",
      [0.5, 0.5],
      [1.4, -0.2],
      { kind: "rect", relX: 0.5, relY: 0, relW: 0.5, relH: 0.5 },
      "region 50%×50%",
    ],
    [
      "a click on a zero-sized image",
      [Number.NaN, Number.NaN],
      [Number.NaN, Number.NaN],
      { kind: "point", relX: 0, relY: 0 },
      "point 0%,0%",
    ],
  ] as const)("%s", (_name, [x0, y0], [x1, y1], expected, label) => {
    const target = pickTarget({ x: x0, y: y0 }, { x: x1, y: y1 });
    expect(target.kind).toBe(expected.kind);
    for (const [key, value] of Object.entries(expected))
      if (typeof value === "number") expect(target[key as keyof typeof target]).toBeCloseTo(value, 9);
    expect(pickedTargetLabel(target)).toBe(label);
  });
});
