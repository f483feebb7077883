// The collections Tailor reads and the documents in each: status, size, notes, and the actions
// that re-read, watch, stop or delete a collection (source files are never touched).

import type { OrgModelState, TailorCollection, TailorDocument } from "../orgModel/orgModelTypes";
import { USAGE_COLLECTION_ID } from "../import/importTypes";
import { deleteCollectionQuestion } from "./panelModel";

export const MAX_LISTED_DOCUMENTS = 200;
export const STOP_LEARNING_QUESTION = "Stop learning from your macros and runs? What Tailor read from them is removed.";

export interface CollectionActions {
  resync(collectionId: string): void;
  setWatch(collectionId: string, watch: boolean): void;
  remove(collectionId: string): void;
  stopLearning(): void;
  confirm(question: string): boolean;
}

const STATUS_DOT: Record<TailorDocument["status"], string> = {
  pending: "bg-zinc-500",
  extracted: "bg-sky-500",
  analyzed: "bg-emerald-500",
  skipped: "bg-zinc-700",
  failed: "bg-red-500",
  stale: "bg-amber-500",
};

const isMapped = (document: TailorDocument) => document.mappedAt !== undefined && document.mappedHash === document.hash;

function documentNotes(document: TailorDocument): string {
  const { extraction } = document;
  const notes: string[] = [];
  if (extraction.maskedSecrets) notes.push(`${extraction.maskedSecrets} secret(s) masked`);
  if (extraction.error) notes.push(extraction.error);
  if (extraction.detail) notes.push(extraction.detail);
  return notes.join(" · ");
}

function CollectionCard({
  collection,
  documents,
  actions,
}: {
  collection: TailorCollection;
  documents: TailorDocument[];
  actions: CollectionActions;
}) {
  const usage = collection.id === USAGE_COLLECTION_ID;
  return (
    <li className="rounded border border-zinc-800 p-2 text-xs" data-testid="tailor-collection">
      <div className="flex flex-wrap items-center gap-2">
        <span className="font-medium text-zinc-100">{collection.label}</span>
        {collection.rootPath && <span className="truncate text-zinc-500">{collection.rootPath}</span>}
        <span className="flex-1" />
        <button
          type="button"
          className="rounded border border-zinc-700 px-1"
          onClick={() => actions.resync(collection.id)}
        >
          Re-sync
        </button>
        {collection.kind === "folder" && (
          <label className="flex items-center gap-1">
            <input
              type="checkbox"
              checked={!!collection.watch}
              onChange={(event) => actions.setWatch(collection.id, event.target.checked)}
            />
            watch folder
          </label>
        )}
        {usage ? (
          <button
            type="button"
            className="rounded border border-zinc-700 px-1"
            onClick={() => actions.confirm(STOP_LEARNING_QUESTION) && actions.stopLearning()}
          >
            stop learning
          </button>
        ) : (
          <button
            type="button"
            className="rounded border border-red-900 px-1 text-red-300"
            onClick={() =>
              actions.confirm(deleteCollectionQuestion(collection.label, documents.length)) &&
              actions.remove(collection.id)
            }
          >
            Delete
          </button>
        )}
      </div>
      <ul className="mt-1">
        {documents.slice(0, MAX_LISTED_DOCUMENTS).map((document) => (
          <li key={document.id} className="flex items-center gap-2 text-zinc-400">
            <span className={`inline-block h-2 w-2 rounded-full ${STATUS_DOT[document.status]}`} />
            <span className="truncate">{document.name}</span>
            <span className="ml-auto">
              {document.status === "extracted" || document.status === "analyzed"
                ? `${document.extraction.chars.toLocaleString("en-US")} chars`
                : document.status}
            </span>
          </li>
        ))}
      </ul>
    </li>
  );
}

function DocumentsTable({ documents }: { documents: TailorDocument[] }) {
  if (documents.length === 0) return null;
  return (
    <table className="w-full text-left text-xs text-zinc-300" data-testid="tailor-documents">
      <thead className="text-zinc-500">
        <tr>
          <th>Document</th>
          <th>Method</th>
          <th>Truncated</th>
          <th>Characters</th>
          <th>Status</th>
          <th>Notes</th>
        </tr>
      </thead>
      <tbody>
        {documents.map((document) => (
          <DocumentRow key={document.id} document={document} />
        ))}
      </tbody>
    </table>
  );
}

// Notes (a tour's detail, an extraction error) wrap in their column: cut, they lose the part that
// says what happened. A long name keeps one line and shows the whole name on hover.
function DocumentRow({ document }: { document: TailorDocument }) {
  const notes = documentNotes(document);
  return (
    <tr className="align-top">
      <td className="max-w-48 truncate" title={document.name}>
        {document.name}
      </td>
      <td>{document.extraction.method}</td>
      <td>{document.extraction.truncated ? "yes" : "no"}</td>
      <td>{document.extraction.chars.toLocaleString("en-US")}</td>
      <td>{`${document.status}${isMapped(document) ? " · mapped" : ""}`}</td>
      <td className="min-w-48 break-words" title={notes || undefined}>
        {notes}
      </td>
    </tr>
  );
}

export function CollectionsView({ state, actions }: { state: OrgModelState; actions: CollectionActions }) {
  if (state.collections.length === 0) return <p className="text-xs text-zinc-500">No collections yet.</p>;
  return (
    <div className="flex flex-col gap-3">
      <ul className="flex flex-col gap-2">
        {state.collections.map((collection) => (
          <CollectionCard
            key={collection.id}
            collection={collection}
            documents={state.documents.filter((document) => document.collectionId === collection.id)}
            actions={actions}
          />
        ))}
      </ul>
      <DocumentsTable documents={state.documents} />
    </div>
  );
}
