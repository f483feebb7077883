// The chosen node's details and its evidence quotes; a quote opens the panel's evidence viewer.
// Names, summaries and quotes come from the user's documents and are shown as text.

import type { Evidence, TailorDocument } from "../../orgModel/orgModelTypes";
import { INSPECTOR_QUOTES, nodeDetails } from "./graphDetails";
import { KIND_COLOURS } from "./graphLayout";
import type { GraphNode } from "./graphModel";

export interface GraphInspectorProps {
  node: GraphNode;
  nameOf(reference: string): string;
  documents: readonly Pick<TailorDocument, "id" | "name">[];
  onEvidence(evidence: Evidence): void;
  onClose(): void;
}

export function GraphInspector({ node, nameOf, documents, onEvidence, onClose }: GraphInspectorProps) {
  const documentName = (id: string) => documents.find((document) => document.id === id)?.name;
  return (
    <aside
      aria-label="Node details"
      className="absolute right-2 top-2 flex max-h-[calc(100%-1rem)] w-64 flex-col gap-2 overflow-y-auto rounded border border-zinc-700 bg-zinc-950/95 p-2"
    >
      <header className="flex items-start gap-2">
        <span className="mt-1 h-2 w-2 shrink-0 rounded-full" style={{ background: KIND_COLOURS[node.kind] }} />
        <div className="min-w-0 flex-1">
          <h3 className="break-words text-sm font-semibold text-zinc-100">{node.process?.name ?? node.entity?.name}</h3>
          <p className="text-[10px] uppercase text-zinc-500">{node.kind}</p>
        </div>
        <button type="button" className="text-xs text-zinc-400 hover:text-zinc-100" onClick={onClose}>
          Close
        </button>
      </header>
      <dl className="grid grid-cols-[auto_1fr] gap-x-2 gap-y-0.5 text-xs">
        {nodeDetails(node, nameOf).map((line) => (
          <div key={line.label} className="contents">
            <dt className="text-zinc-500">{line.label}</dt>
            <dd className="break-words text-zinc-200">{line.value}</dd>
          </div>
        ))}
      </dl>
      {node.evidence.length > 0 && (
        <ul aria-label="Evidence" className="flex flex-col gap-1">
          {node.evidence.slice(0, INSPECTOR_QUOTES).map((evidence, index) => (
            <li key={`${evidence.documentId}-${index}`}>
              <button
                type="button"
                className="w-full rounded bg-zinc-900 px-2 py-1 text-left text-xs text-zinc-300 hover:bg-zinc-800"
                onClick={() => onEvidence(evidence)}
              >
                <span className="break-words">“{evidence.quote}”</span>
                {documentName(evidence.documentId) && (
                  <span className="block text-[10px] text-zinc-500">{documentName(evidence.documentId)}</span>
                )}
              </button>
            </li>
          ))}
        </ul>
      )}
    </aside>
  );
}
