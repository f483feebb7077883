// The decorative field behind the command box: particles drift while the AI works and settle
// once it stops. After 30 frames without work the field is at rest and asks for no more frames.

export const REST_AFTER_STILL_FRAMES = 30;
const DAMPING = 0.8;
const JITTER = 0.004;

export interface Particle {
  x: number;
  y: number;
  vx: number;
  vy: number;
}

export class ParticleField {
  readonly particles: Particle[];
  private stillFrames = REST_AFTER_STILL_FRAMES;

  constructor(
    count: number,
    private readonly random: () => number = Math.random,
  ) {
    this.particles = Array.from({ length: count }, () => ({ x: random(), y: random(), vx: 0, vy: 0 }));
  }

  /** One frame; whether another one is wanted. */
  step(working: boolean): boolean {
    if (working) this.stillFrames = 0;
    else if (this.atRest()) return false;
    else this.stillFrames += 1;
    for (const particle of this.particles) {
      if (working) {
        particle.vx += (this.random() - 0.5) * JITTER;
        particle.vy += (this.random() - 0.5) * JITTER;
      }
      particle.vx *= DAMPING;
      particle.vy *= DAMPING;
      particle.x = wrap(particle.x + particle.vx);
      particle.y = wrap(particle.y + particle.vy);
    }
    return !this.atRest();
  }

  atRest(): boolean {
    return this.stillFrames >= REST_AFTER_STILL_FRAMES;
  }
}

const wrap = (value: number) => ((value % 1) + 1) % 1;
