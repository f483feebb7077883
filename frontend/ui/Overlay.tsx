import type { ReactNode } from "react";
import { X } from "lucide-react";

/** "window": the whole window less a 16-pixel margin, for views that are opened larger. */
export type OverlaySize = "standard" | "window";

const BOX_SIZES: Record<OverlaySize, string> = {
  standard: "max-h-[85vh] w-[min(900px,92vw)] overflow-y-auto",
  window: "absolute inset-4 flex flex-col overflow-hidden",
};

// In the window size the body takes the height left under the title, so a view that scrolls its own
// parts (the Tailor panel) can fill it, and any other view scrolls inside it.
const BODY_SIZES: Record<OverlaySize, string> = { standard: "", window: "min-h-0 flex-1 overflow-y-auto" };

/**
 * "content": the view heads itself with the same title (the Tailor panel's header), so the overlay
 * names the dialog for assistive technology only and keeps just its close button.
 */
export type OverlayHeading = "shown" | "content";

export function Overlay({
  title,
  onClose,
  size = "standard",
  heading = "shown",
  children,
}: {
  title: string;
  onClose: () => void;
  size?: OverlaySize;
  heading?: OverlayHeading;
  children: ReactNode;
}) {
  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/60" role="dialog" aria-label={title}>
      <div className={`${BOX_SIZES[size]} rounded-lg border border-zinc-800 bg-zinc-900 p-4`} data-overlay-size={size}>
        <div className={`flex items-center ${heading === "shown" ? "mb-3 justify-between" : "mb-1 justify-end"}`}>
          {heading === "shown" && <h2 className="text-sm font-semibold">{title}</h2>}
          <button type="button" aria-label="Close" onClick={onClose} className="rounded p-1 hover:bg-zinc-800">
            <X size={16} />
          </button>
        </div>
        <div className={BODY_SIZES[size]}>{children}</div>
      </div>
    </div>
  );
}
