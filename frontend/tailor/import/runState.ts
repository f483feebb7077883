// What one import run holds while it goes, and how it stores a document, keeps an unchanged one
// or reports a skipped entry.

import { redactSecrets } from "../extract/redaction";
import type { DocumentExtraction, TailorCollection, TailorDocument } from "../orgModel/orgModelTypes";
import type { SkippedEntry } from "../native/tailorNative";
import { docTextKey } from "./corpusStore";
import type { RunBatch } from "./runBatch";
import {
  type CancelToken,
  type ImportAnalysis,
  type ImportItem,
  type ImportOverride,
  type ImportProgress,
  type ImportReceipt,
  type ImportServiceDeps,
  type TextExtraction,
  LIVE_IMPORT_SYNTHESIS_MS,
} from "./importTypes";

export interface RunRequest {
  collection: TailorCollection;
  items: ImportItem[];
  overrides?: Map<string, ImportOverride>;
  skipped?: SkippedEntry[];
  silent?: boolean;
  cancel: CancelToken;
  /** The scan or expansion stopped early: what it did not reach is not known to be gone. */
  truncated?: boolean;
  /** The drop this run belongs to, which ends with one synthesis and one receipt for all its runs. */
  batch?: RunBatch;
}

/** What a run needs of the service around it. */
export interface RunContext {
  deps: ImportServiceDeps;
  analysis: ImportAnalysis;
  extraction: TextExtraction;
  publish(progress: ImportProgress): void;
  /** A synthesis into the progress; the reason it failed, else null. */
  liveSynthesis(progress: ImportProgress, minIntervalMs: number): Promise<string | null>;
  linkRecordingCandidates(): Promise<number>;
}

export const originOf = (item: ImportItem, override?: ImportOverride) =>
  override?.originOverride ?? item.path ?? `file:${item.name}`;
export const overrideFor = (request: RunRequest, item: ImportItem) => request.overrides?.get(item.path ?? item.name);

export interface RunState {
  context: RunContext;
  request: RunRequest;
  receipt: ImportReceipt;
  progress: ImportProgress;
}

/** Stores one redacted text as a document, prepasses it and, unless silent, refreshes the synthesis. */
export async function storeDocument(
  run: RunState,
  base: Omit<TailorDocument, "hash" | "extraction" | "status" | "importedAt"> & { existing?: TailorDocument },
  text: string,
  hash: string,
  extraction: Omit<DocumentExtraction, "chars" | "textPath" | "maskedSecrets">,
): Promise<void> {
  const { deps, analysis } = run.context;
  const { existing, ...fields } = base;
  const redacted = (await run.context.extraction.redactText?.(text)) ?? redactSecrets(text);
  const textPath = docTextKey(fields.id);
  await deps.corpus.write(textPath, redacted.text);
  const document: TailorDocument = {
    ...fields,
    hash,
    importedAt: deps.now(),
    status: "extracted",
    extraction: {
      ...extraction,
      chars: redacted.text.length,
      textPath,
      ...(redacted.masked > 0 ? { maskedSecrets: redacted.masked } : {}),
    },
  };
  if (existing) run.receipt.changed += 1;
  else run.receipt.added += 1;
  run.receipt.charsExtracted += redacted.text.length;
  run.receipt.maskedSecrets += redacted.masked;
  run.progress.extracted += 1;
  // Recorded once, with the prepass done: each change of the model is a write of the whole record.
  await analysis.prepassOne(document, redacted.text);
  deps.orgModel.upsertDocument({ ...document, prepassAt: deps.now() });
  run.progress.analyzed += 1;
  run.context.publish(run.progress);
  if (!run.request.silent) await run.context.liveSynthesis(run.progress, LIVE_IMPORT_SYNTHESIS_MS);
}

/** An existing, healthy document with this hash: only its time and size are brought up to date. */
export function keepUnchanged(
  run: RunState,
  existing: TailorDocument | undefined,
  hash: string,
  size: number,
  modifiedAt: number,
) {
  if (!existing || existing.hash !== hash || existing.status === "failed" || existing.status === "stale") return false;
  run.context.deps.orgModel.upsertDocument({ ...existing, sizeBytes: size, modifiedAt });
  run.receipt.unchanged += 1;
  run.progress.unchanged += 1;
  return true;
}

export function skipEntry(run: RunState, path: string, reason: string, leftOut = 0) {
  run.receipt.skipped.push(leftOut > 0 ? { path, reason, leftOut } : { path, reason });
  run.progress.skipped += 1 + leftOut;
}
