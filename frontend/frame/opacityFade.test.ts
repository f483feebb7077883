import { easeInOut } from "./opacityFade";

describe("easeInOut", () => {
  it("starts and ends at rest, passes the middle at half, and never turns back", () => {
    expect([0, 0.5, 1].map(easeInOut)).toEqual([0, 0.5, 1]);
    const steps = Array.from({ length: 101 }, (_, i) => easeInOut(i / 100));
    expect(steps.every((value, i) => i === 0 || value >= steps[i - 1])).toBe(true);
    // slow at both ends: the first and last tenth move less than a tenth
    expect(easeInOut(0.1)).toBeLessThan(0.1);
    expect(1 - easeInOut(0.9)).toBeLessThan(0.1);
  });
});
