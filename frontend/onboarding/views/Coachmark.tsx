import { useEffect, useLayoutEffect, useRef, useState } from "react";
import type { GuidanceDensity } from "../onboardingService";
import type { OnboardingStep } from "../onboardingSteps";
import { COACHMARK_HEIGHT, COACHMARK_WIDTH, placeCoachmark } from "../placeCoachmark";
import { findAnchor, findAnchorContent } from "./guidanceContext";

const OUTLINE = 6;

interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

interface AnchorBoxes {
  anchor: Box;
  /** What the card keeps clear: what the anchor explains (a tab's panel), the row of controls beside it. */
  content: Box[];
}

const boxOf = (element: Element): Box => {
  const r = element.getBoundingClientRect();
  return { left: r.left, top: r.top, width: r.width, height: r.height };
};

const sameBox = (a: Box, b: Box) =>
  a.left === b.left && a.top === b.top && a.width === b.width && a.height === b.height;
const sameBoxes = (a: readonly Box[], b: readonly Box[]) =>
  a.length === b.length && a.every((box, index) => sameBox(box, b[index]));

/**
 * Follows the anchor through resizing, scrolling and page changes; page changes come from the
 * guidance layer's own watch (`pageTick`), so the page is observed once, not once per view.
 */
function useAnchorRect(anchor: string, pageTick: number): AnchorBoxes | null {
  const [rect, setRect] = useState<AnchorBoxes | null>(null);
  const schedule = useRef<() => void>(() => undefined);
  useLayoutEffect(() => {
    let frame = 0;
    const measure = () => {
      frame = 0;
      const element = findAnchor(anchor);
      if (!element) return setRect(null);
      const next = { anchor: boxOf(element), content: findAnchorContent(element).map(boxOf) };
      setRect((old) => (old && sameBox(old.anchor, next.anchor) && sameBoxes(old.content, next.content) ? old : next));
    };
    const later = () => {
      if (!frame) frame = requestAnimationFrame(measure);
    };
    schedule.current = later;
    measure();
    const element = findAnchor(anchor);
    const resize = typeof ResizeObserver === "function" ? new ResizeObserver(later) : null;
    if (element) resize?.observe(element);
    window.addEventListener("resize", later);
    window.addEventListener("scroll", later, true);
    return () => {
      resize?.disconnect();
      window.removeEventListener("resize", later);
      window.removeEventListener("scroll", later, true);
      if (frame) cancelAnimationFrame(frame);
      schedule.current = () => undefined;
    };
  }, [anchor]);
  // A page change may move the anchor: measure again in the next frame.
  useEffect(() => schedule.current(), [pageTick]);
  return rect;
}

const prefersReducedMotion = () =>
  typeof window.matchMedia === "function" && window.matchMedia("(prefers-reduced-motion: reduce)").matches;

export function Coachmark({
  step,
  density,
  pageTick,
  onPrimary,
  onSecondary,
}: {
  step: OnboardingStep;
  density: GuidanceDensity;
  pageTick: number;
  onPrimary: () => void;
  onSecondary: () => void;
}) {
  const boxes = useAnchorRect(step.anchor, pageTick);
  const [open, setOpen] = useState(density === "verbose");
  // Placed by its drawn height once known, so a card taller than reckoned stays inside the window.
  const card = useRef<HTMLDivElement>(null);
  const [height, setHeight] = useState(COACHMARK_HEIGHT);
  useLayoutEffect(() => {
    const drawn = card.current?.offsetHeight;
    if (drawn && drawn !== height) setHeight(drawn);
  });
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") onSecondary();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onSecondary]);
  if (!boxes) return null;
  const rect = boxes.anchor;
  const place = placeCoachmark(
    rect,
    step.placement,
    { width: window.innerWidth, height: window.innerHeight },
    { content: boxes.content, card: { width: COACHMARK_WIDTH, height } },
  );
  const calm = prefersReducedMotion();
  return (
    <>
      <div
        aria-hidden
        className={`pointer-events-none fixed z-[55] rounded-md outline outline-2 outline-teal-400 ${calm ? "" : "animate-pulse"}`}
        style={{
          left: rect.left - OUTLINE,
          top: rect.top - OUTLINE,
          width: rect.width + OUTLINE * 2,
          height: rect.height + OUTLINE * 2,
        }}
      />
      <div
        ref={card}
        id="onboarding-coachmark"
        role="dialog"
        aria-label={step.title}
        data-step={step.id}
        data-side={place.side}
        className="fixed z-[56] rounded-lg border border-teal-700 bg-zinc-900 p-4 text-sm shadow-2xl"
        style={{ left: place.left, top: place.top, width: COACHMARK_WIDTH }}
      >
        <div className="text-[11px] uppercase tracking-wider text-teal-400">{step.eyebrow}</div>
        <div className="mt-1 font-semibold text-zinc-100">{step.title}</div>
        <p className="mt-1 text-xs leading-relaxed text-zinc-300">{step.body}</p>
        {step.why.length > 0 && (
          <>
            <button type="button" className="mt-2 text-xs text-teal-300 hover:underline" onClick={() => setOpen(!open)}>
              {open ? "Less" : "Why this matters"}
            </button>
            {open && (
              <ul className="mt-1 list-disc pl-4 text-xs text-zinc-400">
                {step.why.map((line) => (
                  <li key={line}>{line}</li>
                ))}
              </ul>
            )}
          </>
        )}
        <div className="mt-3 flex justify-end gap-2">
          <button
            type="button"
            className="rounded px-2 py-1 text-xs text-zinc-400 hover:bg-zinc-800"
            onClick={onSecondary}
          >
            {step.secondary}
          </button>
          <button
            type="button"
            className="rounded bg-teal-600 px-2 py-1 text-xs text-white hover:bg-teal-500"
            onClick={onPrimary}
          >
            {step.primary}
          </button>
        </div>
      </div>
    </>
  );
}
