// Files that become several documents: a macro library export (one document per describable
// recording) and a chat-history export (one per conversation worth keeping).

import { contentHash } from "../orgModel/contentHash";
import { tailorSettingsOf } from "../orgModel/tailorSettings";
import { SYSTEM_VOCABULARY } from "../synthesis/systemVocabulary";
import type { ChatExport } from "../compose/chatExport";
import { type ScoredConversation, scoreConversation, selectScored } from "../compose/conversationValue";
import { conversationDocName, conversationOrigin, conversationTranscript } from "../compose/conversationTranscript";
import type { MacroExportRead } from "./macroExportRead";
import { type RunState, keepUnchanged, storeDocument } from "./runState";
import { type ImportItem, TAILOR_LIMITS } from "./importTypes";

const SAMPLE_SKIPPED = 5;
const SCORING_SLICE_CHARS = 200_000;

/** What of the export was not filed, for the file's receipt line; empty when nothing was left out. */
function leftOut(read: MacroExportRead): string {
  const { droppedRecordings, droppedSteps } = read.library;
  const unread = droppedRecordings + read.undescribed;
  return [
    read.overCap > 0 ? `; ${read.overCap} over the cap of ${TAILOR_LIMITS.maxFilesPerImport} documents, not filed` : "",
    unread > 0 || droppedSteps > 0
      ? `; ${unread} recording(s) and ${droppedSteps} step(s) could not be read and were left out`
      : "",
  ].join("");
}

/** What an export's own receipt entry says, and how many of its items a cap left out. */
export interface Expanded {
  reason: string;
  leftOut: number;
}

export async function expandMacroExport(run: RunState, item: ImportItem, read: MacroExportRead): Promise<Expanded> {
  const { deps } = run.context;
  const added = deps.macros.importRead(read.library);
  let filed = 0;
  for (const document of read.documents) {
    if (run.request.cancel.cancelled) break;
    const origin = `macro:${document.recordingId}`;
    const existing = deps.orgModel.findDocumentByOrigin(run.request.collection.id, origin);
    const hash = contentHash(document.markdown);
    filed += 1;
    if (keepUnchanged(run, existing, hash, document.markdown.length, document.createdAt)) continue;
    await storeDocument(
      run,
      {
        id: existing?.id ?? deps.newId(),
        collectionId: run.request.collection.id,
        name: `${document.title}.md`,
        origin,
        sourceKind: "macro",
        ext: "md",
        sizeBytes: document.markdown.length,
        modifiedAt: document.createdAt,
        recordingId: document.recordingId,
        existing,
      },
      document.markdown,
      hash,
      { method: "native_text", truncated: false, detail: `macro · ${document.stepCount} steps · from ${item.name}` },
    );
    await deps.yieldToPage();
  }
  const library = added.ok
    ? `${added.count} recording(s) added to the Macro library`
    : `not added to the Macro library (${added.error})`;
  return { reason: `macro export: ${library}; ${filed} filed as document(s)${leftOut(read)}`, leftOut: read.overCap };
}

export async function expandConversations(run: RunState, chat: ChatExport): Promise<Expanded> {
  const { deps } = run.context;
  const settings = tailorSettingsOf(deps.settings());
  const context = { knownSystems: [...deps.knownSystems(), ...SYSTEM_VOCABULARY], nowMs: deps.now() };
  // Scored a slice at a time: an export of thousands of conversations held the page for seconds.
  const scored: ScoredConversation[] = [];
  let sliceChars = 0;
  for (const conversation of chat.conversations) {
    const value = scoreConversation(conversation, context);
    scored.push({ conversation, value });
    sliceChars += value.signals.chars;
    if (sliceChars < SCORING_SLICE_CHARS) continue;
    sliceChars = 0;
    await deps.yieldToPage();
  }
  const selection = selectScored(scored, {
    threshold: settings.conversationValueThreshold,
    cap: settings.conversationImportCap,
  });
  const receipt = {
    source: chat.source,
    found: chat.conversations.length,
    imported: 0,
    belowThreshold: selection.skipped.length,
    overCap: selection.overCap,
    sampleSkipped: selection.skipped.slice(0, SAMPLE_SKIPPED).map(({ title, reason }) => ({ title, reason })),
  };
  run.receipt.conversations = receipt;
  run.progress.scanned += Math.max(0, selection.kept.length - 1);
  for (const { conversation, value } of selection.kept) {
    if (run.request.cancel.cancelled) break;
    const markdown = conversationTranscript(conversation);
    const origin = conversationOrigin(conversation);
    const existing = deps.orgModel.findDocumentByOrigin(run.request.collection.id, origin);
    const hash = contentHash(markdown);
    const modifiedAt = conversation.updatedAt ?? conversation.createdAt ?? deps.now();
    receipt.imported += 1;
    if (!keepUnchanged(run, existing, hash, markdown.length, modifiedAt))
      await storeDocument(
        run,
        {
          id: existing?.id ?? deps.newId(),
          collectionId: run.request.collection.id,
          name: conversationDocName(conversation),
          origin,
          sourceKind: "conversation",
          ext: "md",
          sizeBytes: markdown.length,
          modifiedAt,
          existing,
        },
        markdown,
        hash,
        {
          method: "conversation",
          truncated: false,
          detail: `${conversation.source} · ${conversation.turns.length} turns · value ${Math.round(value.score * 100)}% (${value.reason})`,
        },
      );
    await deps.yieldToPage();
  }
  const reason =
    `${chat.source} export expanded into ${selection.kept.length} conversation document(s); ` +
    `${selection.skipped.length} below the workflow-value threshold` +
    (selection.overCap > 0 ? `, ${selection.overCap} over the cap` : "");
  return { reason, leftOut: selection.overCap };
}
