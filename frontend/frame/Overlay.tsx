import type { ReactNode } from "react";
import { X } from "lucide-react";

/** "dialog": a settings-sized box in the middle; "window": the whole window less a 16-pixel margin. */
export type OverlaySize = "dialog" | "window";

const BOX: Record<OverlaySize, string> = {
  dialog: "max-h-[85vh] w-[min(900px,92vw)] overflow-y-auto",
  window: "fixed inset-4 flex flex-col overflow-hidden",
};

const BODY: Record<OverlaySize, string> = { dialog: "", window: "min-h-0 flex-1" };

export function Overlay({
  title,
  onClose,
  children,
  size = "dialog",
}: {
  title: string;
  onClose: () => void;
  children: ReactNode;
  size?: OverlaySize;
}) {
  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/60" role="dialog" aria-label={title}>
      <div className={`${BOX[size]} rounded-lg border border-zinc-800 bg-zinc-900 p-4`} data-overlay-size={size}>
        <div className="mb-3 flex items-center justify-between">
          <h2 className="text-sm font-semibold">{title}</h2>
          <button type="button" aria-label="Close" onClick={onClose} className="rounded p-1 hover:bg-zinc-800">
            <X size={16} />
          </button>
        </div>
        <div className={BODY[size]}>{children}</div>
      </div>
    </div>
  );
}
