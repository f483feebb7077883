// A target marked on an observation's screenshot: a click (movement under 1% of the image both
// ways) is a point, a drag a region, both as fractions of the image clamped to 0–1.

export interface ImagePoint {
  /** Fractions of the image's width and height; outside 0–1 when the pointer left the image. */
  x: number;
  y: number;
}

export type PickedTarget =
  | { kind: "point"; relX: number; relY: number }
  | { kind: "rect"; relX: number; relY: number; relW: number; relH: number };

const POINT_MOVEMENT = 0.01;
const clamp01 = (value: number) => (Number.isFinite(value) ? Math.min(1, Math.max(0, value)) : 0);

export function pickTarget(start: ImagePoint, end: ImagePoint): PickedTarget {
  const x0 = clamp01(start.x);
  const y0 = clamp01(start.y);
  const x1 = clamp01(end.x);
  const y1 = clamp01(end.y);
  if (Math.abs(x1 - x0) < POINT_MOVEMENT && Math.abs(y1 - y0) < POINT_MOVEMENT)
    return { kind: "point", relX: x1, relY: y1 };
  return {
    kind: "rect",
    relX: Math.min(x0, x1),
    relY: Math.min(y0, y1),
    relW: Math.abs(x1 - x0),
    relH: Math.abs(y1 - y0),
  };
}

const whole = (fraction: number) => Math.round(fraction * 100);

export function pickedTargetLabel(target: PickedTarget): string {
  return target.kind === "point"
    ? `point ${whole(target.relX)}%,${whole(target.relY)}%`
    : `region ${whole(target.relW)}%×${whole(target.relH)}%`;
}
