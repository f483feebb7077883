// The view's one message line: each message shows for 5 seconds, a newer one replaces it.

import { useCallback, useEffect, useRef, useState } from "react";
import type { TimerApi } from "../../common/clock";

export const TOAST_MS = 5_000;

export function useToast(timers: TimerApi): { toast: string | null; show: (text: string) => void } {
  const [toast, setToast] = useState<string | null>(null);
  const handle = useRef<unknown>(null);
  const show = useCallback(
    (text: string) => {
      if (handle.current !== null) timers.clearTimeout(handle.current);
      setToast(text);
      handle.current = timers.setTimeout(() => {
        handle.current = null;
        setToast(null);
      }, TOAST_MS);
    },
    [timers],
  );
  useEffect(
    () => () => {
      if (handle.current !== null) timers.clearTimeout(handle.current);
    },
    [timers],
  );
  return { toast, show };
}
