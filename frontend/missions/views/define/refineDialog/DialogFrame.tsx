import { useEffect, useRef, type ReactNode } from "react";
import { X } from "lucide-react";

export interface DialogFrameProps {
  title: string;
  subtitle?: string;
  onClose: () => void;
  /** Ctrl+Enter (Cmd+Enter) anywhere in the dialog. */
  onSubmit?: () => void;
  children: ReactNode;
  footer: ReactNode;
}

/** A modal dialog: Escape closes, Ctrl+Enter (Cmd+Enter) submits. */
export function DialogFrame({ title, subtitle, onClose, onSubmit, children, footer }: DialogFrameProps) {
  const ref = useRef<HTMLDivElement>(null);
  const keys = useRef({ onClose, onSubmit });
  keys.current = { onClose, onSubmit };
  useEffect(() => {
    ref.current?.focus();
    // The dialog is modal: it takes these keys wherever the focus is (a button that became disabled
    // leaves it on the page body), before the frame's own shortcuts see them.
    const onKeyDown = (event: KeyboardEvent) => {
      const { onClose: close, onSubmit: submit } = keys.current;
      if (event.key === "Escape") {
        event.stopPropagation();
        close();
      } else if (event.key === "Enter" && (event.ctrlKey || event.metaKey) && submit) {
        event.preventDefault();
        event.stopPropagation();
        submit();
      }
    };
    window.addEventListener("keydown", onKeyDown, true);
    return () => window.removeEventListener("keydown", onKeyDown, true);
  }, []);
  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/60">
      <div
        ref={ref}
        role="dialog"
        aria-modal="true"
        aria-label={title}
        tabIndex={-1}
        className="flex max-h-[88vh] w-[min(960px,94vw)] flex-col rounded-lg border border-zinc-800 bg-zinc-900 text-xs outline-none"
      >
        <header className="flex items-start justify-between border-b border-zinc-800 p-3">
          <div>
            <h2 className="text-sm font-semibold">{title}</h2>
            {subtitle && <p className="text-zinc-400">{subtitle}</p>}
          </div>
          <button type="button" aria-label="Close" onClick={onClose} className="rounded p-1 hover:bg-zinc-800">
            <X size={16} />
          </button>
        </header>
        <div className="flex flex-1 flex-col gap-3 overflow-y-auto p-3">{children}</div>
        <footer className="flex justify-end gap-2 border-t border-zinc-800 p-3">{footer}</footer>
      </div>
    </div>
  );
}

export const PRIMARY_BUTTON = "rounded bg-sky-700 px-3 py-1 text-white hover:bg-sky-600 disabled:opacity-50";
export const PLAIN_BUTTON = "rounded border border-zinc-700 px-3 py-1 hover:bg-zinc-800 disabled:opacity-50";

/** Cancel and the save button of a preview. */
export function SaveCancelFooter({
  saveLabel,
  onSave,
  onCancel,
}: {
  saveLabel: string;
  onSave: () => void;
  onCancel: () => void;
}) {
  return (
    <>
      <button type="button" className={PLAIN_BUTTON} onClick={onCancel}>
        Cancel
      </button>
      <button type="button" className={PRIMARY_BUTTON} onClick={onSave}>
        {saveLabel}
      </button>
    </>
  );
}
