// The panel's walkthrough dialog: opened by a card's Walk it, or at once when Tailor opens on the
// intent "walk" with a candidate. Without a walkthrough port there is nothing to open.

import { useEffect, useMemo, useState } from "react";
import type { TailorIntent } from "../tailorIntent";
import { WalkthroughDialog } from "../WalkthroughDialog";
import type { PanelWalkthrough } from "./walkPort";

const walkTarget = (port: PanelWalkthrough | undefined, intent?: TailorIntent, candidateId?: string) =>
  port && intent === "walk" && candidateId ? candidateId : null;

export function useWalkDialog(port: PanelWalkthrough | undefined, intent?: TailorIntent, candidateId?: string) {
  const [walking, setWalking] = useState<string | null>(() => walkTarget(port, intent, candidateId));
  useEffect(() => {
    const target = walkTarget(port, intent, candidateId);
    if (target) setWalking(target);
  }, [port, intent, candidateId]);
  const open = useMemo(() => (port ? (id: string) => setWalking(id) : undefined), [port]);
  const dialog =
    port && walking ? (
      <WalkthroughDialog key={walking} port={port} candidateId={walking} onClose={() => setWalking(null)} />
    ) : null;
  return { open, dialog };
}
