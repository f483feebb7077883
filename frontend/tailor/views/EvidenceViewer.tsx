// A quote in its document: the corpus text around it with the quote marked, and the document's
// file revealed or opened. Everything here is the user's material and is shown as text.

import { useEffect, useState } from "react";
import type { Evidence, TailorDocument } from "../orgModel/orgModelTypes";
import { isRunnableFile } from "../native/tailorNative";
import { type EvidenceExcerpt, evidenceExcerpt } from "./evidenceExcerpt";

export const NO_FILE = "This document has no file on disk (pasted text or an artifact index entry).";
export const OPEN_FAILED = "Could not open the file (desktop app only).";
export const NOT_OPENED = "This file type is not opened from Tailor — use Reveal.";
export const CORPUS_FOOTER = "Corpus text lives under app-data/tailor.";

export interface EvidenceFiles {
  readDocumentText(documentId: string): Promise<string | null>;
  revealPath(path: string): Promise<boolean>;
  openPath(path: string): Promise<boolean>;
}

const FILE_KINDS = new Set<TailorDocument["sourceKind"]>(["file", "folder", "watched_folder"]);
const BUTTON = "rounded border border-zinc-700 px-2 py-0.5 text-xs hover:bg-zinc-800";

export interface EvidenceViewerProps {
  evidence: Evidence;
  document: TailorDocument | undefined;
  files: EvidenceFiles;
  onClose: () => void;
}

export function EvidenceViewer({ evidence, document, files, onClose }: EvidenceViewerProps) {
  const [excerpt, setExcerpt] = useState<EvidenceExcerpt | null>(null);
  const [message, setMessage] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    files
      .readDocumentText(evidence.documentId)
      .then((text) => live && setExcerpt(evidenceExcerpt(text ?? "", evidence.quote)))
      .catch(() => live && setExcerpt(evidenceExcerpt("", evidence.quote)));
    return () => {
      live = false;
    };
  }, [files, evidence.documentId, evidence.quote]);

  const path = document && FILE_KINDS.has(document.sourceKind) ? document.origin : null;
  const act = (road: "reveal" | "open") => {
    if (!path) return setMessage(NO_FILE);
    if (road === "open" && isRunnableFile(path)) return setMessage(NOT_OPENED);
    const done = road === "open" ? files.openPath(path) : files.revealPath(path);
    done.then((ok) => setMessage(ok ? null : OPEN_FAILED)).catch(() => setMessage(OPEN_FAILED));
  };

  return (
    <section
      role="dialog"
      aria-label="Evidence"
      className="flex flex-col gap-2 rounded border border-zinc-700 p-3 text-xs"
    >
      <div className="flex items-center gap-2">
        <span className="font-medium text-zinc-100">{document?.name ?? evidence.documentId}</span>
        <span className="flex-1" />
        <button type="button" className={BUTTON} onClick={() => act("reveal")}>
          Reveal in Explorer
        </button>
        <button type="button" className={BUTTON} onClick={() => act("open")}>
          Open
        </button>
        <button type="button" className={BUTTON} onClick={onClose}>
          Close
        </button>
      </div>
      {message && <p className="text-amber-300">{message}</p>}
      {excerpt && (
        <pre className="max-h-80 overflow-auto whitespace-pre-wrap text-zinc-300" data-testid="evidence-text">
          {excerpt.before}
          {excerpt.found && <mark className="bg-amber-700/60 text-zinc-50">{excerpt.match}</mark>}
          {excerpt.after}
        </pre>
      )}
      <p className="text-zinc-500">{CORPUS_FOOTER}</p>
    </section>
  );
}
