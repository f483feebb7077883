// One import run: the items of one collection read, extracted, masked, stored and prepassed, with
// the receipt that says what happened to each. Per-item failures never stop the run.

import { errorText } from "../../common/errorText";
import { emptyCaptureStats } from "../../missions/engine/captureStats";
import { contentHash } from "../orgModel/contentHash";
import type { TailorCollection, TailorDocument } from "../orgModel/orgModelTypes";
import { isChatExportCandidate } from "../compose/chatExport";
import type { ExtractionResult } from "../extract/extractText";
import { expandConversations, expandMacroExport } from "./importExpansions";
import { diffAgainstIndex, isInsideFolder, isMacroExportCandidate, shouldPromptRecalibrate } from "./importRules";
import {
  type ImportItem,
  type ImportProgress,
  type ImportReceipt,
  type ImportServiceDeps,
  MAX_RECEIPT_FINDINGS,
  TAILOR_LIMITS,
} from "./importTypes";
import {
  type RunContext,
  type RunRequest,
  type RunState,
  keepUnchanged,
  originOf,
  overrideFor,
  skipEntry,
  storeDocument,
} from "./runState";

const MIB = 1024 * 1024;
export const CHAT_EXPORT_TOO_LARGE = `chat export exceeds the ${TAILOR_LIMITS.maxConversationExportBytes / MIB} MB cap — split the export, or import the conversations folder instead`;
export const FILE_TOO_LARGE = `file exceeds the ${TAILOR_LIMITS.maxFileBytes / MIB} MB cap`;
const STALE_KINDS = new Set<TailorCollection["kind"]>(["folder", "zip", "artifacts", "usage"]);
/** Documents made from one file's contents; their origins are never offered by a scan. */
const DERIVED_ORIGIN = /^(?:conversation|macro):/;

async function readItemBytes(run: RunState, item: ImportItem, chatCandidate: boolean): Promise<Uint8Array> {
  const cap = chatCandidate ? TAILOR_LIMITS.maxConversationExportBytes : TAILOR_LIMITS.maxFileBytes;
  const tooLarge = chatCandidate ? CHAT_EXPORT_TOO_LARGE : FILE_TOO_LARGE;
  if (item.sizeBytes > cap) throw new Error(tooLarge);
  let bytes: Uint8Array;
  if (item.file) bytes = new Uint8Array(await item.file.arrayBuffer());
  else if (item.path) bytes = await run.context.deps.native.readBytes(item.path);
  else throw new Error("nothing to read");
  if (bytes.length > cap) throw new Error(tooLarge);
  return bytes;
}

async function importItem(run: RunState, item: ImportItem): Promise<void> {
  const { deps, extraction } = run.context;
  const { collection } = run.request;
  const override = overrideFor(run.request, item);
  const origin = originOf(item, override);
  const existing = deps.orgModel.findDocumentByOrigin(collection.id, origin);
  const base = {
    id: existing?.id ?? deps.newId(),
    collectionId: collection.id,
    name: item.name,
    origin,
    sourceKind: item.sourceKind,
    ext: item.ext,
    sizeBytes: item.sizeBytes,
    modifiedAt: item.modifiedAt,
    ...(override?.recordingId ? { recordingId: override.recordingId } : {}),
    existing,
  };
  const method = extraction.extractionMethodFor(item.ext);
  const record = (
    status: "skipped" | "failed",
    error: string,
    keptMethod: string,
    hash = existing?.hash ?? "",
    leftOut = 0,
  ) => {
    const { existing: _existing, ...fields } = base;
    deps.orgModel.upsertDocument({
      ...fields,
      hash,
      importedAt: deps.now(),
      status,
      extraction: { method: keptMethod, chars: 0, truncated: false, error },
    });
    skipEntry(run, origin, error, leftOut);
  };
  let currentMethod: string = method;
  try {
    if (override?.text !== undefined) {
      const hash = contentHash(override.text);
      if (keepUnchanged(run, existing, hash, item.sizeBytes, item.modifiedAt)) return;
      const result = extraction.plainTextExtraction(override.text);
      const overrideMethod = item.sourceKind === "artifact" ? "artifact_index" : result.method;
      if (!result.text.trim()) return record("skipped", "no extractable text", overrideMethod, hash);
      return await storeDocument(run, base, result.text, hash, {
        method: overrideMethod,
        truncated: result.truncated,
        ...(override.detail ? { detail: override.detail } : {}),
      });
    }
    const chatCandidate = isChatExportCandidate(item.name, item.ext);
    if (method === "unsupported" && !chatCandidate)
      return record("skipped", extraction.unsupportedReason(item.ext), "unsupported");
    const bytes = await readItemBytes(run, item, chatCandidate);
    const hash = contentHash(bytes);
    if (keepUnchanged(run, existing, hash, item.sizeBytes, item.modifiedAt)) return;
    let result: ExtractionResult;
    if (chatCandidate) {
      const macroExport = isMacroExportCandidate(item.ext, bytes.length) ? await deps.readMacroExport(bytes) : null;
      if (macroExport) {
        currentMethod = "native_text";
        const expanded = await expandMacroExport(run, item, macroExport);
        return record("skipped", expanded.reason, currentMethod, hash, expanded.leftOut);
      }
      const outcome = await extraction.readExportCandidate(bytes, item.ext);
      if (outcome.kind === "chat") {
        currentMethod = "conversation";
        const expanded = await expandConversations(run, outcome.chat);
        return record("skipped", expanded.reason, currentMethod, hash, expanded.leftOut);
      }
      result = outcome.result;
    } else result = await extraction.extractText(bytes, item.ext);
    currentMethod = result.method;
    if (result.method === "unsupported" || !result.text.trim())
      return record("skipped", result.error ?? "no extractable text", result.method, hash);
    await storeDocument(run, base, result.text, hash, {
      method: result.method,
      truncated: result.truncated,
      ...(result.detail ? { error: result.detail } : {}),
    });
  } catch (error) {
    record("failed", errorText(error), currentMethod);
  }
}

function markStale(run: RunState, stale: TailorDocument[]) {
  const { request } = run;
  if (!STALE_KINDS.has(request.collection.kind) || request.truncated) return;
  // A folder the scan could not read is not known to be empty.
  const unreadable = (request.skipped ?? []).filter((s) => s.reason.startsWith("unreadable: ")).map((s) => s.path);
  for (const document of stale) {
    if (request.collection.kind !== "usage" && DERIVED_ORIGIN.test(document.origin)) continue;
    if (unreadable.some((folder) => folder && (document.origin === folder || isInsideFolder(document.origin, folder))))
      continue;
    run.context.deps.orgModel.upsertDocument({ ...document, status: "stale" });
    run.receipt.stale += 1;
  }
}

export async function runImportInner(context: RunContext, request: RunRequest): Promise<ImportReceipt> {
  const { deps } = context;
  const { collection, items } = request;
  const startState = deps.orgModel.getState();
  // Whether the model was synthesised before this run: its own live syntheses set a hash too.
  const synthesisedBefore = startState.corpusHash !== undefined;
  const existing = startState.documents.filter((d) => d.collectionId === collection.id);
  const diff = diffAgainstIndex(
    existing,
    items.map((item) => ({
      origin: originOf(item, overrideFor(request, item)),
      sizeBytes: item.sizeBytes,
      modifiedAt: item.modifiedAt,
    })),
  );
  const receipt: ImportReceipt = {
    collectionId: collection.id,
    startedAt: deps.now(),
    finishedAt: 0,
    scanned: items.length,
    added: 0,
    changed: 0,
    unchanged: diff.unchanged.size,
    stale: 0,
    skipped: [...(request.skipped ?? [])],
    charsExtracted: 0,
    maskedSecrets: 0,
    estimatedCalls: 0,
    estimatedTokens: 0,
    cancelled: false,
  };
  const progress: ImportProgress = {
    collectionId: collection.id,
    scanned: items.length,
    extracted: 0,
    analyzed: 0,
    skipped: receipt.skipped.length,
    unchanged: diff.unchanged.size,
    running: true,
    cancelled: false,
    background: request.silent === true,
    processes: 0,
    entities: 0,
    candidates: 0,
    findings: [],
  };
  const run: RunState = { context, request, receipt, progress };
  deps.orgModel.upsertCollection({ id: collection.id, paused: true });
  context.publish(progress);
  markStale(run, diff.stale);

  for (const item of items) {
    if (request.cancel.cancelled) {
      receipt.cancelled = true;
      break;
    }
    if (diff.unchanged.has(originOf(item, overrideFor(request, item)))) continue;
    progress.current = item.name;
    context.publish(progress);
    await importItem(run, item);
    await deps.yieldToPage();
  }
  if (request.cancel.cancelled) receipt.cancelled = true;

  const changed = receipt.added + receipt.changed + receipt.stale > 0;
  // A run of a batch leaves the synthesis and the estimate to the batch's end.
  if (!request.batch) await synthesiseAndEstimate(context, progress, receipt, changed);
  receipt.finishedAt = deps.now();
  // A cancelled run leaves part of the collection unread: it is not synced, so the next import or
  // re-sync reads the rest (an archive is expanded again, not taken as unchanged).
  deps.orgModel.upsertCollection({
    id: collection.id,
    paused: false,
    ...(receipt.cancelled ? {} : { lastSyncedAt: receipt.finishedAt }),
  });
  progress.current = undefined;
  progress.cancelled = receipt.cancelled;
  if (request.batch) {
    // Recorded when the batch ends, with the synthesis it ends with.
    request.batch.runs.push({ collection, receipt, progress, silent: request.silent === true });
    request.batch.changed ||= changed;
  } else {
    progress.running = false;
    progress.receipt = receipt;
  }
  context.publish(progress);
  if (!request.silent && !request.batch) recordVisibleRun(deps, collection, receipt, changed);
  promptRecalibration(deps, collection, receipt, synthesisedBefore);
  return receipt;
}

/** The end of a run or a batch: one synthesis when anything changed, then the cost of a model pass. */
export async function synthesiseAndEstimate(
  context: RunContext,
  progress: ImportProgress,
  receipt: ImportReceipt,
  changed: boolean,
): Promise<void> {
  if (changed) {
    const failed = await context.liveSynthesis(progress, 0);
    if (failed) receipt.synthesisFailed = failed;
    await context.linkRecordingCandidates().catch(() => 0);
    receipt.processesFound = progress.processes;
    receipt.entitiesFound = progress.entities;
    receipt.candidatesReady = progress.candidates;
    receipt.findings = progress.findings.slice(0, MAX_RECEIPT_FINDINGS);
  }
  try {
    const estimate = await context.analysis.estimate({ scope: "changed" });
    receipt.estimatedCalls = estimate.calls;
    receipt.estimatedTokens = estimate.estimatedTokens;
  } catch {
    // the receipt keeps zero estimates
  }
}

export function recordVisibleRun(
  deps: ImportServiceDeps,
  collection: TailorCollection,
  receipt: ImportReceipt,
  synthesised: boolean,
) {
  const r = receipt;
  deps.orgModel.appendTimeline({
    type: "import",
    subjectId: collection.id,
    outcome: r.cancelled ? "cancelled" : "success",
    note:
      `${collection.label}: +${r.added} added · ${r.changed} changed · ${r.unchanged} unchanged · ${r.skipped.length} skipped · ${r.charsExtracted} chars` +
      (r.maskedSecrets > 0 ? ` · ${r.maskedSecrets} secret(s) masked` : "") +
      (synthesised ? ` → ${r.processesFound ?? 0} processes · ${r.candidatesReady ?? 0} candidates` : ""),
  });
  try {
    deps.journal.record({
      id: `jrn_tailor_${collection.id}_${r.finishedAt}`,
      runId: `tailor_import_${r.finishedAt}`,
      planId: `tailor:${collection.id}`,
      goal: `Tailor import: ${collection.label} (+${r.added} added, ${r.changed} changed, ${r.skipped.length} skipped)`,
      startedAt: r.startedAt,
      finishedAt: r.finishedAt,
      outcome: r.cancelled ? "failed" : "completed",
      totalSteps: r.added + r.changed,
      failedSteps: r.skipped.length,
      repairedSteps: 0,
      events: [],
      windowsAppeared: [],
      windowsDisappeared: [],
      navigations: [],
      typedChars: 0,
      consequentialSteps: 0,
      captureStats: emptyCaptureStats(),
    });
  } catch {
    // the journal is a record, not part of the import
  }
}

function promptRecalibration(deps: ImportServiceDeps, collection: TailorCollection, r: ImportReceipt, before: boolean) {
  if (!before) return;
  const changedDocs = r.added + r.changed + r.stale;
  const totalChars = deps.orgModel
    .getState()
    .documents.filter((d) => d.status !== "stale")
    .reduce((sum, d) => sum + (d.extraction?.chars ?? 0), 0);
  if (!shouldPromptRecalibrate(changedDocs, r.charsExtracted, totalChars)) return;
  deps.notify({
    kind: "tailor_recalibrate",
    severity: "info",
    title: `Tailor: ${changedDocs} document${changedDocs === 1 ? "" : "s"} changed — recalibrate?`,
    body: `"${collection.label}" changed since the last analysis. Open Tailor → Analyze changed only to refresh processes and candidates. Nothing is recalibrated unattended.`,
  });
}
