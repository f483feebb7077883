import { describe, expect, it } from "vitest";
import { SplashScene, type SplashReadout } from "./splashScene";

// A canvas context that accepts every drawing call and draws nothing.
const ctx = new Proxy({}, { get: () => () => undefined, set: () => true }) as unknown as CanvasRenderingContext2D;

describe("splash scene", () => {
  it("gathers, compresses and hands over node by node, then rests 2000 ms and starts again", () => {
    const seen: SplashReadout[] = [];
    const scene = new SplashScene(
      800,
      600,
      (readout) => seen.push(readout),
      () => 0.5,
    );
    let now = 0;
    const run = (frames: number) => {
      for (let i = 0; i < frames; i += 1) scene.step(ctx, (now += 16));
    };
    run(100);
    expect(seen.at(-1)!.state).toBe("INGESTING_CONTEXT");
    run(1);
    expect(seen.at(-1)!.state).toBe("COMPRESSING_CARRYOVER");
    run(70);
    expect(seen.some((readout) => readout.tokens === "800")).toBe(true);
    expect(seen.at(-1)).toMatchObject({ word: "REASON", status: "SYNCING CHUNK 2" });
    expect(seen.at(-1)!.memory).toBeCloseTo(100 / 3);
    for (let frames = 0; frames < 2000 && !seen.at(-1)!.status.startsWith("COGNITIVE"); frames += 1) run(1);
    expect(seen.at(-1)).toMatchObject({
      status: "COGNITIVE SYSTEM READY. AWAITING INPUT.",
      tokens: "2400",
      word: "EVALUATE",
    });
    const readyAt = now;
    while (now + 16 < readyAt + 2000) run(1);
    expect(seen.at(-1)!.tokens).toBe("2400");
    run(2);
    expect(seen.at(-1)).toMatchObject({ tokens: "0", word: "OBSERVE" });
  });
});
