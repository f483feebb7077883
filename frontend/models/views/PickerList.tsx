import { type ReactNode, useEffect, useLayoutEffect, useRef, useState } from "react";
import { opensUpwards } from "./pickerModel";

/** A button with a list that opens below (or above, when the room is there), closing on Escape, outside clicks and choices. */
export function PickerList({
  id,
  button,
  disabled,
  maxHeight,
  children,
}: {
  id?: string;
  button: ReactNode;
  disabled?: boolean;
  maxHeight: number;
  children: (close: () => void) => ReactNode;
}) {
  const [open, setOpen] = useState(false);
  const [upwards, setUpwards] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const place = () => {
    const rect = root.current?.getBoundingClientRect();
    if (rect) setUpwards(opensUpwards(rect, window.innerHeight));
  };
  useLayoutEffect(() => {
    if (open) place();
  }, [open]);
  useEffect(() => {
    if (!open) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") setOpen(false);
    };
    const onDown = (event: MouseEvent) => {
      if (!root.current?.contains(event.target as Node)) setOpen(false);
    };
    window.addEventListener("keydown", onKey);
    window.addEventListener("mousedown", onDown);
    window.addEventListener("resize", place);
    window.addEventListener("scroll", place, true);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("mousedown", onDown);
      window.removeEventListener("resize", place);
      window.removeEventListener("scroll", place, true);
    };
  }, [open]);
  return (
    <div ref={root} className="relative" id={id}>
      <button
        type="button"
        disabled={disabled}
        aria-expanded={open}
        className="w-full rounded border border-zinc-700 bg-zinc-950 px-2 py-1.5 text-left text-xs hover:border-zinc-500 disabled:opacity-50"
        onClick={() => setOpen(!open)}
      >
        {button}
      </button>
      {open && (
        <div
          role="listbox"
          data-direction={upwards ? "up" : "down"}
          className={`absolute left-0 right-0 z-50 overflow-y-auto rounded border border-zinc-700 bg-zinc-900 shadow-xl ${upwards ? "bottom-full mb-1" : "top-full mt-1"}`}
          style={{ maxHeight }}
        >
          {children(() => setOpen(false))}
        </div>
      )}
    </div>
  );
}

export function ProviderDot({ tone }: { tone: "green" | "amber" | "red" }) {
  const colour = tone === "green" ? "bg-emerald-500" : tone === "amber" ? "bg-amber-500" : "bg-red-500";
  return <span data-dot={tone} className={`inline-block h-2 w-2 shrink-0 rounded-full ${colour}`} />;
}
