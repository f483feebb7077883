import { type PointerEvent, useState } from "react";
import { type ImagePoint, type PickedTarget, pickTarget, pickedTargetLabel } from "./pickTarget";
import { LIVE_TEXTS } from "./livePanelTexts";
import type { LiveSession } from "../../live/liveTypes";
import { LIVE_BUTTON } from "./livePanelStyles";

type Observation = LiveSession["observations"][number];

interface PickerProps {
  observation: Observation | null;
  guidedCapture: boolean;
  onGuidedCapture: (on: boolean) => void;
  onAdd: (target: PickedTarget, label: string) => void;
  onComment: (comment: string) => void;
}

function imagePoint(event: PointerEvent<HTMLElement>): ImagePoint {
  const box = event.currentTarget.getBoundingClientRect();
  return { x: (event.clientX - box.left) / box.width, y: (event.clientY - box.top) / box.height };
}

/** The latest observation, the target picker on its screenshot, the comment box and guided capture. */
export function LiveObservationPicker({ observation, guidedCapture, onGuidedCapture, onAdd, onComment }: PickerProps) {
  const [open, setOpen] = useState(false);
  const [start, setStart] = useState<ImagePoint | null>(null);
  const [picked, setPicked] = useState<PickedTarget | null>(null);
  const [label, setLabel] = useState("");
  const [comment, setComment] = useState("");
  const add = () => {
    if (!picked) return;
    onAdd(picked, label.trim());
    setPicked(null);
    setLabel("");
  };
  return (
    <div className="flex flex-col gap-2 text-xs">
      {observation && (
        <section aria-label={LIVE_TEXTS.latest}>
          <h3 className="font-semibold text-zinc-300">{LIVE_TEXTS.latest}</h3>
          <p className="text-zinc-400">{observation.summary}</p>
        </section>
      )}
      <section aria-label={LIVE_TEXTS.pickHeading}>
        <h3 className="font-semibold text-zinc-300">{LIVE_TEXTS.pickHeading}</h3>
        {!observation?.screenshot ? (
          <p className="text-zinc-500">{LIVE_TEXTS.observeFirst}</p>
        ) : (
          <>
            <button type="button" className="text-teal-400" onClick={() => setOpen(!open)}>
              {LIVE_TEXTS.showScreenshot}
            </button>
            {open && (
              <img
                alt="Latest observation"
                draggable={false}
                className="w-full cursor-crosshair select-none"
                src={`data:image/png;base64,${observation.screenshot}`}
                onPointerDown={(event) => setStart(imagePoint(event))}
                onPointerUp={(event) => {
                  if (start) setPicked(pickTarget(start, imagePoint(event)));
                  setStart(null);
                }}
              />
            )}
            {picked && <span aria-label="Picked target">{pickedTargetLabel(picked)}</span>}
            <div className="flex gap-1">
              <input
                className="flex-1 rounded border border-zinc-800 bg-zinc-950 px-1"
                placeholder={LIVE_TEXTS.targetPlaceholderLabel}
                value={label}
                onChange={(event) => setLabel(event.target.value)}
              />
              <button type="button" className={LIVE_BUTTON} disabled={!picked} onClick={add}>
                Add
              </button>
            </div>
          </>
        )}
      </section>
      <section aria-label={LIVE_TEXTS.commentHeading} className="flex gap-1">
        <input
          aria-label={LIVE_TEXTS.commentHeading}
          className="flex-1 rounded border border-zinc-800 bg-zinc-950 px-1"
          placeholder={LIVE_TEXTS.commentHeading}
          value={comment}
          onChange={(event) => setComment(event.target.value)}
        />
        <button
          type="button"
          className={LIVE_BUTTON}
          disabled={!comment.trim()}
          onClick={() => {
            onComment(comment.trim());
            setComment("");
          }}
        >
          Comment
        </button>
      </section>
      <label title={LIVE_TEXTS.guidedTitle} className="flex items-center gap-1">
        <input type="checkbox" checked={guidedCapture} onChange={(event) => onGuidedCapture(event.target.checked)} />
        {LIVE_TEXTS.guided}
      </label>
    </div>
  );
}
