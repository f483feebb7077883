// The splash's canvas animation: four nodes on the centre line take turns gathering particles,
// compressing them and sending a packet to the next node.

export const NODE_COUNT = 4;
export const NODE_SPACING = 120;
export const NODE_RADIUS = 4;
export const GATHER_FRAMES = 100;
export const SPAWN_UNTIL_FRAME = 80;
export const TOKENS_PER_NODE = 800;
export const RESTART_PAUSE_MS = 2000;
export const CYCLE_WORDS = ["OBSERVE", "REASON", "ACT", "EVALUATE"] as const;

const TEAL = "#14b8a6";
const VIOLET = "#8b5cf6";
const LIGHT = "#E2E8F0";
const SLATE = "#475569";

export interface SplashReadout {
  state: string;
  stateColor: string;
  tokens: string;
  word: string;
  status: string;
  statusColor: string;
  memory: number;
}

export const INITIAL_READOUT: SplashReadout = {
  state: "AWAITING_CONTEXT",
  stateColor: LIGHT,
  tokens: "0",
  word: "OBSERVE",
  status: "INITIALIZING COGNITIVE MESH",
  statusColor: VIOLET,
  memory: 0,
};

interface Node {
  x: number;
  y: number;
  pulse: number;
  active: boolean;
  passed: boolean;
}

interface Particle {
  x: number;
  y: number;
  speed: number;
  size: number;
  opacity: number;
}

interface Packet {
  x: number;
  y: number;
  targetY: number;
}

type Phase = "gather" | "compress" | "transmit" | "rest";

export class SplashScene {
  private nodes: Node[] = [];
  private particles: Particle[] = [];
  private packets: Packet[] = [];
  private active = 0;
  private phase: Phase = "gather";
  private frame = 0;
  private restartAt = 0;
  private readout: SplashReadout = { ...INITIAL_READOUT };

  constructor(
    private width: number,
    private height: number,
    private readonly onReadout: (readout: SplashReadout) => void,
    private readonly random: () => number = Math.random,
  ) {
    this.layout(width, height);
    this.reset();
  }

  resize(width: number, height: number): void {
    this.width = width;
    this.height = height;
    this.layout(width, height);
  }

  step(ctx: CanvasRenderingContext2D, now: number): void {
    ctx.fillStyle = "rgba(7, 7, 9, 0.3)";
    ctx.fillRect(0, 0, this.width, this.height);
    const first = this.nodes[0];
    const last = this.nodes[NODE_COUNT - 1];
    ctx.strokeStyle = "rgba(255, 255, 255, 0.05)";
    ctx.lineWidth = 1;
    ctx.beginPath();
    ctx.moveTo(first.x, first.y - 50);
    ctx.lineTo(last.x, last.y + 50);
    ctx.stroke();

    this.advance(now);
    this.drawNodes(ctx);
    this.drawParticles(ctx);
    this.drawPackets(ctx);
  }

  private advance(now: number): void {
    const node = this.nodes[this.active];
    switch (this.phase) {
      case "gather":
        this.update({ state: "INGESTING_CONTEXT", stateColor: LIGHT });
        if (this.frame < SPAWN_UNTIL_FRAME && this.frame % 2 === 0) this.spawnParticle(node);
        this.frame += 1;
        if (this.frame >= GATHER_FRAMES) {
          this.phase = "compress";
          this.frame = 0;
        }
        break;
      case "compress":
        this.update({ state: "COMPRESSING_CARRYOVER", stateColor: VIOLET });
        node.pulse += 0.1;
        if (node.pulse > Math.PI) {
          node.pulse = 0;
          if (this.active < NODE_COUNT - 1) {
            this.phase = "transmit";
            this.packets.push({ x: node.x, y: node.y, targetY: this.nodes[this.active + 1].y });
            this.update({ tokens: String((this.active + 1) * TOKENS_PER_NODE) });
          } else {
            this.phase = "rest";
            this.restartAt = now + RESTART_PAUSE_MS;
            this.update({ status: "COGNITIVE SYSTEM READY. AWAITING INPUT.", statusColor: TEAL });
          }
        }
        break;
      case "transmit":
        this.update({ state: "TRANSMITTING_STATE", stateColor: TEAL });
        if (this.packets.length === 0) {
          node.active = false;
          node.passed = true;
          this.active += 1;
          this.nodes[this.active].active = true;
          this.phase = "gather";
          this.frame = 0;
          this.update({
            word: CYCLE_WORDS[this.active % CYCLE_WORDS.length],
            memory: (this.active / 3) * 100,
            status: `SYNCING CHUNK ${this.active + 1}`,
            statusColor: VIOLET,
          });
        }
        break;
      case "rest":
        if (now >= this.restartAt) this.reset();
        break;
    }
  }

  private reset(): void {
    for (const node of this.nodes) Object.assign(node, { pulse: 0, active: false, passed: false });
    this.nodes[0].active = true;
    this.active = 0;
    this.phase = "gather";
    this.frame = 0;
    this.update({ tokens: "0", word: "OBSERVE" });
  }

  private layout(width: number, height: number): void {
    const top = height / 2 - ((NODE_COUNT - 1) * NODE_SPACING) / 2;
    const previous = this.nodes;
    this.nodes = Array.from({ length: NODE_COUNT }, (_, index) => ({
      x: width / 2,
      y: top + index * NODE_SPACING,
      pulse: previous[index]?.pulse ?? 0,
      active: previous[index]?.active ?? false,
      passed: previous[index]?.passed ?? false,
    }));
  }

  private spawnParticle(node: Node): void {
    const angle = this.random() * Math.PI * 2;
    const distance = 100 + this.random() * 300;
    this.particles.push({
      x: node.x + Math.cos(angle) * distance,
      y: node.y + Math.sin(angle) * distance,
      speed: 0.02 + this.random() * 0.05,
      size: 0.5 + this.random() * 1.5,
      opacity: 0,
    });
  }

  private drawNodes(ctx: CanvasRenderingContext2D): void {
    for (const node of this.nodes) {
      ctx.save();
      if (node.active) {
        ctx.fillStyle = TEAL;
        ctx.shadowColor = TEAL;
        ctx.shadowBlur = 10 + 10 * Math.sin(node.pulse);
      } else {
        ctx.fillStyle = node.passed ? SLATE : "rgba(255, 255, 255, 0.2)";
      }
      ctx.beginPath();
      ctx.arc(node.x, node.y, NODE_RADIUS, 0, Math.PI * 2);
      ctx.fill();
      ctx.restore();
      if (node.active && this.phase === "compress") {
        const sin = Math.sin(node.pulse);
        ctx.save();
        ctx.globalAlpha = Math.max(0, 1 - sin);
        ctx.strokeStyle = VIOLET;
        ctx.lineWidth = 1.5;
        ctx.beginPath();
        ctx.arc(node.x, node.y, 4 + 20 * sin, 0, Math.PI * 2);
        ctx.stroke();
        ctx.restore();
      }
    }
  }

  private drawParticles(ctx: CanvasRenderingContext2D): void {
    const target = this.nodes[this.active];
    this.particles = this.particles.filter((particle) => {
      particle.x += (target.x - particle.x) * particle.speed;
      particle.y += (target.y - particle.y) * particle.speed;
      particle.opacity = Math.min(1, particle.opacity + 0.05);
      if (Math.hypot(target.x - particle.x, target.y - particle.y) < 5) return false;
      ctx.fillStyle = `rgba(226, 232, 240, ${particle.opacity})`;
      ctx.beginPath();
      ctx.arc(particle.x, particle.y, particle.size, 0, Math.PI * 2);
      ctx.fill();
      return true;
    });
  }

  private drawPackets(ctx: CanvasRenderingContext2D): void {
    this.packets = this.packets.filter((packet) => {
      packet.y += (packet.targetY - packet.y) * 0.15;
      if (Math.abs(packet.targetY - packet.y) < 2) return false;
      ctx.save();
      ctx.fillStyle = VIOLET;
      ctx.shadowColor = VIOLET;
      ctx.shadowBlur = 12;
      ctx.fillRect(packet.x - 2, packet.y - 10, 4, 20);
      ctx.restore();
      return true;
    });
  }

  private update(change: Partial<SplashReadout>): void {
    const next = { ...this.readout, ...change };
    const keys = Object.keys(change) as (keyof SplashReadout)[];
    if (keys.every((key) => this.readout[key] === next[key])) return;
    this.readout = next;
    this.onReadout(next);
  }
}
