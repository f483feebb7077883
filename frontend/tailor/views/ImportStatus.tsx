// A running import's live progress with its cancel button, then the receipt of the last one.

import { useMemo } from "react";
import { useService } from "../../ui/useService";
import { type ImportReceipt, skippedCount } from "../import/importTypes";
import { type FrameScheduler, coalescedSubscribe } from "./coalescedSubscribe";
import type { PanelImport } from "./tailorPanelServices";

/** The import's progress as the panel draws it: a burst of changes once per turn. */
function useImportProgress(imports: PanelImport, frame?: FrameScheduler) {
  const subscribe = useMemo(() => coalescedSubscribe(imports.subscribe, frame), [imports, frame]);
  return useService(subscribe, imports.getProgress);
}

export function receiptLines(receipt: ImportReceipt): string[] {
  const lines = [
    `${receipt.added} added · ${receipt.changed} changed · ${receipt.unchanged} unchanged · ${receipt.stale} stale · ${skippedCount(receipt.skipped)} skipped`,
    `${receipt.charsExtracted.toLocaleString("en-US")} characters extracted · ${receipt.maskedSecrets} secrets masked`,
  ];
  const chats = receipt.conversations;
  if (chats)
    lines.push(
      `${chats.source} history: ${chats.found} conversations read, ${chats.imported} imported, ${chats.belowThreshold} skipped below the threshold, ${chats.overCap} over the cap`,
    );
  if (receipt.processesFound !== undefined)
    lines.push(
      `${receipt.processesFound} processes, ${receipt.entitiesFound ?? 0} entities, ${receipt.candidatesReady ?? 0} candidates found (deterministic, zero tokens)`,
    );
  if (receipt.synthesisFailed)
    lines.push(`The organisation model was not brought up to date: ${receipt.synthesisFailed}`);
  if (receipt.estimatedCalls > 0) lines.push(`A model pass would help: about ${receipt.estimatedCalls} calls`);
  return lines;
}

export function ImportStatus({ imports, frame }: { imports: PanelImport; frame?: FrameScheduler }) {
  const progress = useImportProgress(imports, frame);
  if (!progress) return null;
  if (progress.running)
    return (
      <div className="rounded border border-zinc-800 p-2 text-xs text-zinc-300" data-testid="tailor-import-progress">
        <p className="font-medium">Learning as it reads</p>
        <p>
          {progress.scanned} scanned · {progress.extracted} extracted · {progress.analyzed} analyzed ·{" "}
          {progress.skipped} skipped
        </p>
        {progress.current && <p className="truncate text-zinc-400">{progress.current}</p>}
        {progress.findings.slice(-3).map((finding, index) => (
          <p key={index} className="truncate text-zinc-400">
            {finding}
          </p>
        ))}
        <button
          type="button"
          className="mt-1 rounded border border-zinc-700 px-2 py-0.5"
          onClick={() => imports.cancel()}
        >
          Cancel
        </button>
      </div>
    );
  if (!progress.receipt) return null;
  return (
    <ul className="rounded border border-zinc-800 p-2 text-xs text-zinc-300" data-testid="tailor-import-receipt">
      {receiptLines(progress.receipt).map((line) => (
        <li key={line}>{line}</li>
      ))}
    </ul>
  );
}
