import { useEffect, useRef } from "react";
import { engineLogLabel, splitEngineLogLine } from "./frameModel";
import { type FrameLayout, type FrameLayoutSnapshot, engineLogHeight } from "./frameLayout";

export function EngineLogBar({
  lines,
  layout,
  snapshot,
}: {
  lines: string[];
  layout: FrameLayout;
  snapshot: FrameLayoutSnapshot;
}) {
  const open = snapshot.engineLogOpen;
  const end = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (open) end.current?.scrollIntoView?.({ behavior: "smooth", block: "end" });
  }, [lines.length, open]);
  return (
    // The border is part of the bar's height: the label row takes the rest of the collapsed bar, so
    // nothing reaches below the window's edge (which would make the page scroll by a pixel).
    <div
      className="flex shrink-0 flex-col border-t border-zinc-800 bg-zinc-950"
      style={{ height: engineLogHeight(snapshot) }}
    >
      <button
        type="button"
        className="flex h-[31px] w-full shrink-0 items-center gap-2 px-3 font-mono text-xs text-zinc-400"
        onClick={() => layout.toggleEngineLog()}
      >
        <span>system.log</span>
        <span className="text-zinc-600">{engineLogLabel(lines.length)}</span>
      </button>
      {open && (
        <div className="min-h-0 flex-1 overflow-y-auto overflow-x-hidden px-3 pb-2 font-mono text-xs">
          {lines.length === 0 ? (
            <p className="text-zinc-600">Waiting for execution...</p>
          ) : (
            lines.map((line, index) => {
              const part = splitEngineLogLine(line);
              const tone =
                part.tone === "error" ? "text-red-400" : part.tone === "success" ? "text-emerald-400" : "text-zinc-300";
              return (
                // A long path has no spaces to break at: it wraps anywhere rather than run past the bar.
                <div key={index} className="whitespace-pre-wrap break-all">
                  <span className="text-zinc-600">{part.prefix}</span>
                  <span className={tone}>{part.rest}</span>
                </div>
              );
            })
          )}
          <div ref={end} />
        </div>
      )}
    </div>
  );
}
