// Runs one walkthrough operation from a button and keeps the text of what it threw, so the dialog
// shows the failure instead of losing it.

import { useCallback, useState } from "react";
import { errorText } from "../../../common/errorText";

export function useWalkAct(): [error: string | null, act: (operation: () => unknown) => void, clear: () => void] {
  const [error, setError] = useState<string | null>(null);
  const act = useCallback((operation: () => unknown) => {
    setError(null);
    try {
      const outcome = operation();
      if (outcome instanceof Promise) outcome.catch((caught: unknown) => setError(errorText(caught)));
    } catch (caught) {
      setError(errorText(caught));
    }
  }, []);
  const clear = useCallback(() => setError(null), []);
  return [error, act, clear];
}
