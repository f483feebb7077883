// Starts the walkthrough of one candidate when its dialog opens, unless that candidate's
// walkthrough is already under way (the dialog was closed and opened again). A start the user
// declines at the local-only question closes the dialog; a refused start keeps its text.

import { useEffect, useRef, useState } from "react";
import { errorText } from "../../../common/errorText";
import type { PanelWalkthrough } from "./walkPort";

export interface WalkStart {
  starting: boolean;
  error: string | null;
}

export function useWalkStart(port: PanelWalkthrough, candidateId: string, onDeclined: () => void): WalkStart {
  const [phase, setPhase] = useState<WalkStart>({ starting: true, error: null });
  const declined = useRef(onDeclined);
  declined.current = onDeclined;
  useEffect(() => {
    const { walk, question } = port;
    const existing = walk.getState();
    if (existing?.candidateId === candidateId && existing.status !== "aborted") {
      setPhase({ starting: false, error: null });
      return;
    }
    let live = true;
    setPhase({ starting: true, error: null });
    walk.start(candidateId).then(
      () => {
        if (!live) return;
        setPhase({ starting: false, error: null });
        if (walk.getState()?.candidateId !== candidateId) declined.current();
      },
      (error: unknown) => live && setPhase({ starting: false, error: errorText(error) }),
    );
    return () => {
      live = false;
      // A question left open when the dialog goes is answered no, so nothing starts unseen.
      question.answer(false);
    };
  }, [port, candidateId]);
  return phase;
}
