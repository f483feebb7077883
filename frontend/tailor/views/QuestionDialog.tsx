// A yes-or-no question the panel asks before something leaves the machine; one at a time, and a
// newer question answers the one before with "no".

import { useCallback, useRef, useState } from "react";

interface Pending {
  question: string;
  answer: (yes: boolean) => void;
}

export function useQuestion() {
  const [pending, setPending] = useState<Pending | null>(null);
  const current = useRef<Pending | null>(null);
  const settle = useCallback((yes: boolean) => {
    current.current?.answer(yes);
    current.current = null;
    setPending(null);
  }, []);
  const ask = useCallback(
    (question: string) =>
      new Promise<boolean>((resolve) => {
        current.current?.answer(false);
        current.current = { question, answer: resolve };
        setPending(current.current);
      }),
    [],
  );
  const dialog = pending && (
    <div
      role="alertdialog"
      aria-label="Confirm"
      className="flex flex-col gap-2 rounded border border-amber-700 p-2 text-xs"
    >
      <p className="text-zinc-100">{pending.question}</p>
      <div className="flex gap-2">
        <button type="button" className="rounded bg-teal-800 px-2 py-0.5" onClick={() => settle(true)}>
          Continue
        </button>
        <button type="button" className="rounded border border-zinc-700 px-2 py-0.5" onClick={() => settle(false)}>
          Cancel
        </button>
      </div>
    </div>
  );
  return { ask, dialog };
}
