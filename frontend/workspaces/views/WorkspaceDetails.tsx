// The open card's details: capabilities, host access, accounts, files, saved context, recent
// activity, the advanced facts, and Reset logins / Delete. What it loads (storage size, files, a
// fresh read of the saved context) is read again whenever the workspace's state changes.

import { useCallback, useEffect, useState } from "react";
import { useService } from "../../ui/useService";
import type { EnvironmentRecord } from "../environmentRecord";
import type { WorkspaceFileEntry } from "../workspaceFiles";
import { AccountsSection } from "./AccountsSection";
import { cardError } from "./cardError";
import { HostAccessSection, RecentActivitySection } from "./AccessAndActivity";
import { FilesSection, SavedContextSection } from "./FilesSections";
import { WORKSPACE_COPY, quoted } from "./workspaceCopy";
import type { RunOperation } from "./usePanelOperations";
import type { WorkspacePanelServices } from "./workspacePanelServices";

export const RECENT_EVENTS = 8;

const BUTTON = "rounded border border-zinc-700 px-2 py-0.5 hover:bg-zinc-800 disabled:opacity-50";

function capabilityLines(record: EnvironmentRecord): string[] {
  const probe = record.lastProbe;
  const input =
    probe?.backgroundInput === "supported_page_content"
      ? WORKSPACE_COPY.browserBackground
      : probe?.backgroundInput === "unsupported"
        ? WORKSPACE_COPY.browserForegroundFallback
        : `${WORKSPACE_COPY.browserBackground} (verified on first start)`;
  const lines = [
    input,
    WORKSPACE_COPY.separation,
    WORKSPACE_COPY.noShell,
    `Network, CPU, memory: ${WORKSPACE_COPY.notRestricted}`,
  ];
  if (probe?.programmaticCapture === "unsupported")
    lines.push(
      "Page screenshots are not available on this browser — verification will report unverifiable instead of guessing.",
    );
  return lines;
}

interface Loaded {
  files: WorkspaceFileEntry[];
  storageBytes?: number;
}

function useDetailLoad(record: EnvironmentRecord, services: WorkspacePanelServices): Loaded {
  const { environments, files, isShell } = services;
  const id = record.environmentId;
  const [loaded, setLoaded] = useState<Loaded>({ files: [] });
  useEffect(() => {
    let live = true;
    const storage = environments
      .inspect(id)
      .then((answer) => answer.storageBytes)
      .catch(() => undefined);
    const listed = isShell() ? files.listFiles(id).catch(() => []) : Promise.resolve([]);
    void files.hydrate(id, { force: true }).catch(() => undefined);
    void Promise.all([storage, listed]).then(([storageBytes, entries]) => {
      if (live) setLoaded({ files: entries, ...(storageBytes === undefined ? {} : { storageBytes }) });
    });
    return () => void (live = false);
  }, [environments, files, isShell, id, record.state]);
  return loaded;
}

export interface WorkspaceDetailsProps {
  record: EnvironmentRecord;
  services: WorkspacePanelServices;
  run: RunOperation;
  disabled: boolean;
}

export function WorkspaceDetails({ record, services, run, disabled }: WorkspaceDetailsProps) {
  const { environments, files } = services;
  const id = record.environmentId;
  const loaded = useDetailLoad(record, services);
  const context = useService(
    files.subscribe,
    useCallback(() => files.listContext(id), [files, id]),
  );
  const events = useService(
    environments.subscribe,
    useCallback(() => environments.listAudit(id, RECENT_EVENTS), [environments, id]),
  );
  const [confirmDelete, setConfirmDelete] = useState(false);
  const now = services.now();
  const name = quoted(record.name);
  const card = { run, disabled };

  return (
    <div className="flex flex-col gap-3 border-t border-zinc-800 pt-2" aria-label={`Details of ${record.name}`}>
      <section aria-label="Capabilities">
        <ul className="text-zinc-400">
          {capabilityLines(record).map((line) => (
            <li key={line}>{line}</li>
          ))}
        </ul>
      </section>
      <HostAccessSection record={record} environments={environments} {...card} />
      <AccountsSection record={record} environments={environments} {...card} />
      <FilesSection
        environmentId={id}
        files={loaded.files}
        storageBytes={loaded.storageBytes}
        services={services}
        {...card}
      />
      <SavedContextSection entries={context} now={now} />
      <RecentActivitySection events={events} now={now} shownError={cardError(record)} />
      <details>
        <summary>Advanced</summary>
        <p>{`${WORKSPACE_COPY.cdpPortNote} Port: ${record.cdpPort ?? "—"}.`}</p>
        <p>{WORKSPACE_COPY.halyxMustRun}</p>
        <p className="break-all text-zinc-500">{record.rootPath || "(root created on first start)"}</p>
      </details>
      <div className="flex gap-1">
        <button
          type="button"
          className={BUTTON}
          title="Clear logins and browser data. Files are kept."
          disabled={disabled}
          onClick={() =>
            run(id, async () => {
              await environments.reset(id, { deleteFiles: false });
              return `${name} was reset: logins and browser data cleared; its files were kept.`;
            })
          }
        >
          Reset logins
        </button>
        {confirmDelete ? (
          <>
            <button
              type="button"
              className={`${BUTTON} text-red-400`}
              disabled={disabled}
              onClick={() =>
                run(id, async () => {
                  await environments.delete(id);
                  return `${name} and everything it stored were deleted.`;
                })
              }
            >
              Delete everything
            </button>
            <button type="button" className={BUTTON} onClick={() => setConfirmDelete(false)}>
              Cancel
            </button>
          </>
        ) : (
          <button type="button" className={BUTTON} disabled={disabled} onClick={() => setConfirmDelete(true)}>
            Delete
          </button>
        )}
      </div>
    </div>
  );
}
