// The panel's two ways of teaching by hand: Tell (a note) and Show (a tour), opened from the
// start view or by the intent the panel was opened with.

import { useMemo } from "react";
import type { TailorDocument } from "../../orgModel/orgModelTypes";
import { recognitionFactory } from "../../../ui/dictation";
import type { TailorIntent } from "../tailorIntent";
import { TellDialog } from "../TellDialog";
import { TourDialog } from "../TourDialog";
import type { TailorPanelServices } from "../tailorPanelServices";

export type TeachingWay = "tell" | "tour";

/** The dialog an opening intent asks for; the tour only where the panel has one. */
export function teachingOf(intent: TailorIntent | undefined, services: TailorPanelServices): TeachingWay | null {
  if (intent === "tell") return "tell";
  if (intent === "tour" && services.tour) return "tour";
  return null;
}

export interface TeachingDialogProps {
  way: TeachingWay;
  services: TailorPanelServices;
  documents: readonly TailorDocument[];
  notify: (text: string) => void;
  onShowCandidates: () => void;
  onClose: () => void;
}

export function TeachingDialog({ way, services, documents, notify, onShowCandidates, onClose }: TeachingDialogProps) {
  const recognition = useMemo(() => services.recognition ?? recognitionFactory(globalThis), [services.recognition]);
  if (way === "tell")
    return (
      <TellDialog
        imports={services.imports}
        documents={documents}
        recognition={recognition}
        notify={notify}
        onClose={onClose}
      />
    );
  if (!services.tour) return null;
  return (
    <TourDialog tour={services.tour} timers={services.timers} onShowCandidates={onShowCandidates} onClose={onClose} />
  );
}
