import { useState, type ReactNode } from "react";

/** An in-place question before a destructive action: `ask` shows it, Yes runs the action. */
export function useConfirm(): [(question: string, action: () => void) => void, ReactNode] {
  const [pending, setPending] = useState<{ question: string; action: () => void } | null>(null);
  const bar = pending && (
    <div
      role="alertdialog"
      aria-label={pending.question}
      className="flex items-center gap-2 rounded border border-amber-700 bg-amber-950/40 px-2 py-1 text-xs"
    >
      <span className="text-amber-100">{pending.question}</span>
      <button
        type="button"
        className="ml-auto rounded border border-amber-600 px-2"
        onClick={() => {
          setPending(null);
          pending.action();
        }}
      >
        Yes
      </button>
      <button type="button" className="rounded border border-zinc-700 px-2" onClick={() => setPending(null)}>
        Cancel
      </button>
    </div>
  );
  return [(question, action) => setPending({ question, action }), bar];
}
