// The runs of one drop (or one re-scan of a folder): a folder's files and each archive inside it are
// runs of their own, but the drop ends once, with one synthesis over everything they changed and one
// receipt that sums them.

import type { TailorCollection } from "../orgModel/orgModelTypes";
import type { ImportProgress, ImportReceipt } from "./importTypes";

const SAMPLE_SKIPPED = 5;

export interface RunBatch {
  runs: { collection: TailorCollection; receipt: ImportReceipt; progress: ImportProgress; silent: boolean }[];
  /** Whether any run added, changed or marked stale a document. */
  changed: boolean;
}

export const newRunBatch = (): RunBatch => ({ runs: [], changed: false });

type Conversations = NonNullable<ImportReceipt["conversations"]>;

function sumConversations(all: Conversations[]): Conversations {
  const total = (pick: (c: Conversations) => number) => all.reduce((sum, c) => sum + pick(c), 0);
  return {
    source: all[0].source,
    found: total((c) => c.found),
    imported: total((c) => c.imported),
    belowThreshold: total((c) => c.belowThreshold),
    overCap: total((c) => c.overCap),
    sampleSkipped: all.flatMap((c) => c.sampleSkipped).slice(0, SAMPLE_SKIPPED),
  };
}

/** The receipt of the whole batch, named by its first run's collection; null when nothing ran. */
export function sumReceipts(receipts: readonly ImportReceipt[]): ImportReceipt | null {
  const first = receipts[0];
  const last = receipts[receipts.length - 1];
  if (!first || !last) return null;
  const total = (pick: (r: ImportReceipt) => number) => receipts.reduce((sum, r) => sum + pick(r), 0);
  const conversations = receipts.flatMap((r) => (r.conversations ? [r.conversations] : []));
  return {
    collectionId: first.collectionId,
    startedAt: first.startedAt,
    finishedAt: last.finishedAt,
    scanned: total((r) => r.scanned),
    added: total((r) => r.added),
    changed: total((r) => r.changed),
    unchanged: total((r) => r.unchanged),
    stale: total((r) => r.stale),
    skipped: receipts.flatMap((r) => r.skipped),
    charsExtracted: total((r) => r.charsExtracted),
    maskedSecrets: total((r) => r.maskedSecrets),
    estimatedCalls: last.estimatedCalls,
    estimatedTokens: last.estimatedTokens,
    cancelled: receipts.some((r) => r.cancelled),
    ...(conversations.length > 0 ? { conversations: sumConversations(conversations) } : {}),
  };
}

/** The batch's progress while it ends: its runs' counts summed, the last run's synthesis figures. */
export function sumProgress(batch: RunBatch, receipt: ImportReceipt): ImportProgress {
  const progresses = batch.runs.map((run) => run.progress);
  const last = progresses[progresses.length - 1];
  const total = (pick: (p: ImportProgress) => number) => progresses.reduce((sum, p) => sum + pick(p), 0);
  return {
    collectionId: receipt.collectionId,
    scanned: total((p) => p.scanned),
    extracted: total((p) => p.extracted),
    analyzed: total((p) => p.analyzed),
    skipped: total((p) => p.skipped),
    unchanged: total((p) => p.unchanged),
    running: true,
    cancelled: receipt.cancelled,
    background: last?.background ?? false,
    processes: last?.processes ?? 0,
    entities: last?.entities ?? 0,
    candidates: last?.candidates ?? 0,
    findings: [...(last?.findings ?? [])],
  };
}
