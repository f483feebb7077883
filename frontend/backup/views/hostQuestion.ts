// A yes/no question a restore asks in place (never a blocking window dialog): the view shows the
// pending question's text, a button answers it, and leaving the view answers no.

import { useCallback, useEffect, useRef, useState } from "react";

export interface PendingQuestion {
  text: string;
  answer: (yes: boolean) => void;
}

export function useRestoreQuestion(): {
  pending: PendingQuestion | null;
  ask: (text: string) => Promise<boolean>;
} {
  const [pending, setPending] = useState<PendingQuestion | null>(null);
  const open = useRef<PendingQuestion | null>(null);
  const ask = useCallback(
    (text: string) =>
      new Promise<boolean>((resolve) => {
        const question: PendingQuestion = {
          text,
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
