// The Private Workspace panel: the browser tier's availability, the one notice line, the creation
// form and one card per workspace, the active one first, then the most recently updated.

import { RefreshCw, X } from "lucide-react";
import { useCallback, useEffect, useState } from "react";
import { useService } from "../../ui/useService";
import type { EnvironmentRecord } from "../environmentRecord";
import type { ExecutionTarget } from "../../plan/planTypes";
import { NewWorkspaceForm, type NewWorkspaceInput } from "./NewWorkspaceForm";
import { cardShowsError } from "./cardError";
import { WorkspaceCard } from "./WorkspaceCard";
import { WORKSPACE_COPY, quoted } from "./workspaceCopy";
import { usePanelOperations } from "./usePanelOperations";
import { useTierProbes } from "./useTierProbes";
import type { WorkspacePanelServices } from "./workspacePanelServices";

const NAME_REQUIRED = "Give the workspace a name (e.g. Marketing, Research).";

const activeId = (target: ExecutionTarget) => (target.kind === "environment" ? target.environmentId : null);

/** The active workspace first, then by `updatedAt`, newest first. */
export function cardOrder(records: readonly EnvironmentRecord[], active: string | null): EnvironmentRecord[] {
  const updated = (record: EnvironmentRecord) => Date.parse(record.updatedAt) || 0;
  return [...records].sort(
    (a, b) => Number(b.environmentId === active) - Number(a.environmentId === active) || updated(b) - updated(a),
  );
}

function EmptyWorkspaces() {
  return (
    <div className="flex flex-col gap-1 text-zinc-400">
      <p className="text-zinc-200">Give an AI worker its own browser.</p>
      <p>
        A Private Workspace has its own logins, cookies and downloads — separate from yours. Missions compiled while
        this tab is selected run inside it.
      </p>
      <ul className="list-disc pl-4">
        <li>{WORKSPACE_COPY.browserBackground}</li>
        <li>{WORKSPACE_COPY.separation}</li>
        <li>{WORKSPACE_COPY.noShell}</li>
      </ul>
    </div>
  );
}

export interface WorkspacePanelProps {
  services: WorkspacePanelServices;
}

export function WorkspacePanel({ services }: WorkspacePanelProps) {
  const { environments } = services;
  const records = useService(environments.subscribe, () => environments.list());
  const target = useService(environments.subscribe, () => environments.getActiveTarget());
  const { browser, compute, checkBrowser } = useTierProbes(services);
  const { notice, dismiss, show, busyCards, run } = usePanelOperations(
    useCallback((id: string, text: string) => cardShowsError(environments.list(), id, text), [environments]),
  );
  const [formOpen, setFormOpen] = useState(false);
  const [openDetails, setOpenDetails] = useState<string | null>(null);

  useEffect(() => void environments.reconcileAll().catch(() => undefined), [environments]);

  const create = useCallback(
    (input: NewWorkspaceInput) => {
      if (input.name.trim() === "") return show({ text: NAME_REQUIRED, failed: true });
      run(null, async () => {
        const record = await environments.create({ ...input, tier: "browser" });
        environments.setActiveTarget({ kind: "environment", environmentId: record.environmentId });
        setFormOpen(false);
        setOpenDetails(record.environmentId);
        return `Workspace ${quoted(record.name)} created. Start it, then sign into the services it should use.`;
      });
    },
    [environments, run, show],
  );

  const available = browser.status === "available";
  const browsers = browser.status === "available" ? browser.browsers : [];
  const active = activeId(target);

  return (
    <div className="flex min-h-0 flex-1 flex-col gap-2 overflow-y-auto p-2 text-xs" aria-label="Private Workspace">
      <div className="flex items-center justify-between">
        <h2 className="text-zinc-200">Private Workspace</h2>
        <button
          type="button"
          className="flex items-center gap-1 rounded border border-zinc-800 px-2 py-0.5 hover:bg-zinc-800"
          title="Re-check installed browsers"
          onClick={() => void checkBrowser()}
        >
          <RefreshCw size={12} /> Check
        </button>
      </div>
      {notice && (
        <div role="status" className={`flex items-start gap-2 ${notice.failed ? "text-red-400" : "text-emerald-400"}`}>
          <span className="flex-1">{notice.text}</span>
          <button type="button" aria-label="Dismiss" onClick={dismiss}>
            <X size={12} />
          </button>
        </div>
      )}
      {browser.status === "unavailable" && (
        <div className="rounded border border-amber-800 p-2 text-amber-300" role="alert">
          <p>{`Unavailable — ${browser.reason}`}</p>
          <p>
            Private Workspaces launch a separate copy of a Chromium browser (Edge, Chrome, Brave…) with its own profile.
          </p>
        </div>
      )}
      {!formOpen && (
        <button
          type="button"
          className="self-start rounded bg-teal-700 px-2 py-0.5 text-white disabled:opacity-50"
          disabled={!available}
          onClick={() => setFormOpen(true)}
        >
          New workspace
        </button>
      )}
      {formOpen && (
        <NewWorkspaceForm
          browsers={browsers}
          compute={compute}
          disabled={!available}
          onCreate={create}
          onClose={() => setFormOpen(false)}
        />
      )}
      {records.length === 0 && !formOpen && available && <EmptyWorkspaces />}
      {records.length > 0 && (
        <ul className="flex flex-col gap-2" aria-label="Workspaces">
          {cardOrder(records, active).map((record) => (
            <WorkspaceCard
              key={record.environmentId}
              record={record}
              active={record.environmentId === active}
              browsers={browsers}
              busy={busyCards.has(record.environmentId)}
              detailsOpen={openDetails === record.environmentId}
              services={services}
              run={run}
              onToggleDetails={() =>
                setOpenDetails((open) => (open === record.environmentId ? null : record.environmentId))
              }
            />
          ))}
        </ul>
      )}
    </div>
  );
}
