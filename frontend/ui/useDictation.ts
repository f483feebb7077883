// A view's dictation: whether it listens, a start that answers false where the page has no
// recognition, and a stop. The session ends with the view.

import { useEffect, useRef, useState } from "react";
import { type DictationHandlers, type RecognitionFactory, type RecognitionLike, startDictation } from "./dictation";

export function useDictation(factory: RecognitionFactory, options: { lang?: string } = {}) {
  const [dictating, setDictating] = useState(false);
  const session = useRef<RecognitionLike | null>(null);
  useEffect(() => () => session.current?.stop(), []);

  const start = (handlers: Omit<DictationHandlers, "onEnd">): boolean => {
    const started = startDictation(factory, { ...handlers, onEnd: () => setDictating(false) }, options);
    if (!started) return false;
    session.current = started;
    setDictating(true);
    return true;
  };

  const stop = () => {
    session.current?.stop();
    session.current = null;
    setDictating(false);
  };

  return { dictating, start, stop };
}
