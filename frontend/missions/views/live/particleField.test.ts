import { describe, expect, it } from "vitest";
import { ParticleField, REST_AFTER_STILL_FRAMES } from "./particleField";

describe("ParticleField", () => {
  it("moves while working, then settles after 30 still frames and asks for no more", () => {
    let seed = 0;
    const field = new ParticleField(4, () => (seed = (seed * 9301 + 49297) % 233280) / 233280);
    expect(field.atRest()).toBe(true);
    expect(field.step(false)).toBe(false);
    const before = field.particles.map((p) => [p.x, p.y]);
    expect(field.step(true)).toBe(true);
    expect(field.particles.map((p) => [p.x, p.y])).not.toEqual(before);
    let frames = 0;
    while (field.step(false)) frames += 1;
    expect(frames).toBe(REST_AFTER_STILL_FRAMES - 1);
    expect(field.atRest()).toBe(true);
    for (const particle of field.particles) {
      expect(particle.x).toBeGreaterThanOrEqual(0);
      expect(particle.x).toBeLessThan(1);
    }
  });
});
