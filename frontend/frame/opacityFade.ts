import { type RefObject, useEffect } from "react";

/** Ease in and out over t in [0, 1]. */
export function easeInOut(t: number): number {
  return t < 0.5 ? 2 * t * t : 1 - (-2 * t + 2) ** 2 / 2;
}

/**
 * Fades the element to transparent over `ms` once `active`, one opacity step per animation frame.
 * A CSS transition would give the window-sized overlay a compositing layer whose memory the web
 * process keeps long after the overlay is gone.
 */
export function useOpacityFade(ref: RefObject<HTMLElement | null>, active: boolean, ms: number): void {
  useEffect(() => {
    const element = ref.current;
    if (!active || !element || typeof requestAnimationFrame === "undefined") return;
    let start: number | null = null;
    let frame = 0;
    const step = (now: number) => {
      start ??= now;
      const t = Math.min(1, (now - start) / ms);
      element.style.opacity = String(1 - easeInOut(t));
      if (t < 1) frame = requestAnimationFrame(step);
    };
    frame = requestAnimationFrame(step);
    return () => cancelAnimationFrame(frame);
  }, [ref, active, ms]);
}
