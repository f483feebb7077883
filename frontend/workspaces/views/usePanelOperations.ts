// The panel's one notice line and the cards whose operation is running: an operation answers its
// success text (or nothing), a failure shows its message, and the card's buttons stay disabled
// until it settles. A failure its card keeps as its own error line is said there only: the line
// is cleared instead.

import { useCallback, useEffect, useRef, useState } from "react";
import { errorText } from "../../common/errorText";

export interface Notice {
  text: string;
  failed: boolean;
}

export type RunOperation = (cardId: string | null, operation: () => Promise<string | void> | string | void) => void;

export interface PanelOperations {
  notice: Notice | null;
  dismiss: () => void;
  show: (notice: Notice) => void;
  busyCards: ReadonlySet<string>;
  run: RunOperation;
}

/** Whether the card shows this failure itself, read when the failure arrives. */
export type KeptByCard = (cardId: string, text: string) => boolean;

export function usePanelOperations(keptByCard: KeptByCard = () => false): PanelOperations {
  const [notice, setNotice] = useState<Notice | null>(null);
  const [busyCards, setBusyCards] = useState<ReadonlySet<string>>(new Set());
  const mounted = useRef(true);
  const keeps = useRef(keptByCard);
  keeps.current = keptByCard;
  useEffect(() => {
    mounted.current = true;
    return () => void (mounted.current = false);
  }, []);

  const mark = useCallback((cardId: string | null, busy: boolean) => {
    if (cardId === null || !mounted.current) return;
    setBusyCards((current) => {
      const next = new Set(current);
      if (busy) next.add(cardId);
      else next.delete(cardId);
      return next;
    });
  }, []);

  const run = useCallback<RunOperation>(
    (cardId, operation) => {
      mark(cardId, true);
      void Promise.resolve()
        .then(operation)
        .then(
          (text) => mounted.current && typeof text === "string" && setNotice({ text, failed: false }),
          (failure: unknown) => {
            if (!mounted.current) return;
            const text = errorText(failure);
            setNotice(cardId !== null && keeps.current(cardId, text) ? null : { text, failed: true });
          },
        )
        .finally(() => mark(cardId, false));
    },
    [mark],
  );

  return { notice, dismiss: () => setNotice(null), show: setNotice, busyCards, run };
}
