// A card's files and saved context: the newest files with their sizes and the folder buttons, and
// the context entries later runs reuse as {{workspace.<key>}}.

import type { WorkspaceFileEntry } from "../workspaceFiles";
import type { ContextEntry } from "../workspaceContextRecords";
import { formatSize, relativeTime } from "./workspaceCopy";
import type { RunOperation } from "./usePanelOperations";
import type { WorkspacePanelServices } from "./workspacePanelServices";

export const FILES_SHOWN = 12;
export const CONTEXT_SHOWN = 8;

const more = (total: number, shown: number) => (total > shown ? <li>{`…and ${total - shown} more`}</li> : null);

const FOLDERS = [
  { label: "Downloads", sub: "downloads" },
  { label: "Files", sub: "files" },
  {
    label: "Context",
    sub: "files/context",
    title: "Everything missions in this workspace gathered, one file per capture, per run.",
  },
] as const;

export interface FilesSectionProps {
  environmentId: string;
  files: WorkspaceFileEntry[];
  storageBytes?: number;
  services: Pick<WorkspacePanelServices, "openFolder" | "isShell">;
  run: RunOperation;
  disabled: boolean;
}

export function FilesSection({ environmentId, files, storageBytes, services, run, disabled }: FilesSectionProps) {
  const open = (sub: string) =>
    run(environmentId, async () => {
      if (!services.isShell()) return "Open the folder from the desktop app.";
      await services.openFolder(environmentId, sub);
    });
  const newest = [...files].sort((a, b) => b.modifiedMs - a.modifiedMs);
  return (
    <section aria-label="Files">
      <h4 className="text-zinc-300">{`Files${storageBytes === undefined ? "" : ` · ${formatSize(storageBytes)}`}`}</h4>
      <div className="flex gap-1">
        {FOLDERS.map((folder) => (
          <button
            key={folder.sub}
            type="button"
            className="rounded border border-zinc-700 px-2 py-0.5"
            title={"title" in folder ? folder.title : undefined}
            disabled={disabled}
            onClick={() => open(folder.sub)}
          >
            {folder.label}
          </button>
        ))}
      </div>
      {files.length === 0 ? (
        <p className="text-zinc-500">
          No downloads or files yet. Downloads from the workspace browser land here, not in your Downloads folder.
        </p>
      ) : (
        <ul aria-label="Workspace files">
          {newest.slice(0, FILES_SHOWN).map((file) => (
            <li key={file.relativePath} className="flex justify-between gap-2">
              <span className="truncate">{file.relativePath}</span>
              <span className="text-zinc-500">{formatSize(file.size)}</span>
            </li>
          ))}
          {more(files.length, FILES_SHOWN)}
        </ul>
      )}
    </section>
  );
}

export function SavedContextSection({ entries, now }: { entries: ContextEntry[]; now: number }) {
  return (
    <section aria-label="Saved context">
      <h4 className="text-zinc-300">{`Saved context · ${entries.length} key(s)`}</h4>
      {entries.length === 0 ? (
        <p className="text-zinc-500">
          {
            "Missions save every capture here as a file (files/context/<run>/) and later runs can reuse it with {{workspace.<key>}}."
          }
        </p>
      ) : (
        <ul aria-label="Context entries">
          {entries.slice(0, CONTEXT_SHOWN).map((entry) => (
            <li key={entry.key} title={entry.path} className="flex justify-between gap-2">
              <span className="truncate">{`{{workspace.${entry.key}}}`}</span>
              <span className="text-zinc-500">
                {entry.kind === "download" ? "download" : `${entry.kind} · ${entry.chars} chars`}{" "}
                {relativeTime(entry.capturedAt, now)}
              </span>
            </li>
          ))}
          {more(entries.length, CONTEXT_SHOWN)}
        </ul>
      )}
    </section>
  );
}
