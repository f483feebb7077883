// A yes/no question a restore asks in place (never a blocking window dialog): the view shows the
// pending question, a button answers it, and leaving the view answers no.

import { useCallback, useEffect, useRef, useState } from "react";

export interface PendingQuestion {
  host: string;
  answer: (yes: boolean) => void;
}

export function useHostQuestion(): {
  pending: PendingQuestion | null;
  ask: (host: string) => Promise<boolean>;
} {
  const [pending, setPending] = useState<PendingQuestion | null>(null);
  const open = useRef<PendingQuestion | null>(null);
  const ask = useCallback(
    (host: string) =>
      new Promise<boolean>((resolve) => {
        const question: PendingQuestion = {
          host,
          answer: (yes) => {
            open.current = null;
            setPending(null);
            resolve(yes);
          },
        };
        open.current = question;
        setPending(question);
      }),
    [],
  );
  useEffect(() => () => open.current?.answer(false), []);
  return { pending, ask };
}
