import { useEffect, useRef } from "react";
import { ParticleField as Field } from "./particleField";

const PARTICLES = 48;

/** Drawn with canvas 2D; where the page has no 2D context nothing is drawn. */
export function ParticleField({ working, color }: { working: boolean; color: string }) {
  const canvas = useRef<HTMLCanvasElement | null>(null);
  const field = useRef<Field | null>(null);
  useEffect(() => {
    const element = canvas.current;
    const context = element?.getContext("2d") ?? null;
    if (!element || !context) return;
    field.current ??= new Field(PARTICLES);
    const current = field.current;
    let frame = 0;
    const draw = () => {
      const more = current.step(working);
      context.clearRect(0, 0, element.width, element.height);
      context.fillStyle = color;
      for (const particle of current.particles)
        context.fillRect(particle.x * element.width, particle.y * element.height, 2, 2);
      if (more) frame = requestAnimationFrame(draw);
    };
    frame = requestAnimationFrame(draw);
    return () => cancelAnimationFrame(frame);
  }, [working, color]);
  return (
    <canvas
      ref={canvas}
      aria-hidden="true"
      data-working={working ? "true" : "false"}
      className="pointer-events-none absolute inset-0 h-full w-full opacity-40"
    />
  );
}
