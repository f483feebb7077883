// One workspace in the panel: its name and browser, the state badge, the buttons its state allows
// and, when open, its details. Clicking the card's summary makes it the workspace new missions use.

import type { DetectedBrowser } from "../environmentDrivers";
import type { EnvironmentRecord } from "../environmentRecord";
import { cardError } from "./cardError";
import { WorkspaceDetails } from "./WorkspaceDetails";
import { STATE_BADGES, TONE_CLASSES, quoted, relativeTime, repairedNotice } from "./workspaceCopy";
import type { RunOperation } from "./usePanelOperations";
import type { WorkspacePanelServices } from "./workspacePanelServices";

const DEGRADED_NOTE =
  "The workspace browser is running but not answering on its debug port. Repair closes it and relaunches it; missions repair it automatically when a step needs it.";
const NOT_RUNNING = "The workspace browser is not running.";
const REPAIR_REASON = "repair requested from the workspace panel";

export interface WorkspaceCardProps {
  record: EnvironmentRecord;
  active: boolean;
  browsers: DetectedBrowser[];
  busy: boolean;
  detailsOpen: boolean;
  services: WorkspacePanelServices;
  run: RunOperation;
  onToggleDetails: () => void;
}

function browserName(record: EnvironmentRecord, browsers: DetectedBrowser[]): string {
  const detected = browsers.find((browser) => browser.processName === record.browserProcess);
  return detected?.displayName ?? record.browserProcess ?? "Chromium";
}

function CardButton(props: { label: string; title?: string; disabled: boolean; onClick: () => void }) {
  return (
    <button
      type="button"
      className="rounded border border-zinc-700 px-2 py-0.5 hover:bg-zinc-800 disabled:opacity-50"
      title={props.title}
      disabled={props.disabled}
      onClick={props.onClick}
    >
      {props.label}
    </button>
  );
}

export function WorkspaceCard(props: WorkspaceCardProps) {
  const { record, active, busy, services, run } = props;
  const { environments } = services;
  const id = record.environmentId;
  const badge = STATE_BADGES[record.state];
  const started = record.lastStartedAt ? ` · started ${relativeTime(record.lastStartedAt, services.now())}` : "";
  const persistence = record.persistence === "ephemeral" ? "ephemeral" : "keeps logins";
  const running = record.state === "ready" || record.state === "busy";

  const windowState = (state: "normal" | "minimized") =>
    run(id, async () => {
      const current = environments.get(id) ?? record;
      const shown = await environments.driverFor(current).setWindowState?.(current, state);
      if (shown !== true) throw new Error(NOT_RUNNING);
    });

  return (
    <li
      className={`flex flex-col gap-2 rounded border p-2 ${active ? "border-teal-700" : "border-zinc-800"}`}
      data-environment-id={id}
    >
      <button
        type="button"
        className="flex items-start justify-between gap-2 text-left"
        onClick={() => environments.setActiveTarget({ kind: "environment", environmentId: id })}
      >
        <div className="min-w-0">
          <div className="flex items-center gap-2">
            <span className="truncate text-zinc-100">{record.name}</span>
            {active && <span className="rounded bg-teal-900 px-1 text-teal-200">missions run here</span>}
          </div>
          <div className="truncate text-zinc-500">{`${browserName(record, props.browsers)} · ${persistence}${started}`}</div>
        </div>
        <span className={TONE_CLASSES[badge.tone]} data-tone={badge.tone}>
          {badge.label}
        </span>
      </button>
      {cardError(record) && <p className="text-red-400">{cardError(record)}</p>}
      {record.state === "stopped" && record.lastError && (
        <p className="text-zinc-400">{`Stopped — ${record.lastError}`}</p>
      )}
      {record.state === "degraded" && <p className="text-amber-400">{DEGRADED_NOTE}</p>}
      <div className="flex flex-wrap gap-1">
        {(record.state === "degraded" || record.state === "error") && (
          <CardButton
            label="Repair"
            title="Rebind to the live pages, open a page, or relaunch the browser — whichever is needed"
            disabled={busy}
            onClick={() =>
              run(id, async () => repairedNotice(record.name, (await environments.recover(id, REPAIR_REASON)).kind))
            }
          />
        )}
        {running ? (
          <>
            <CardButton label="Stop" disabled={busy} onClick={() => run(id, () => environments.stop(id))} />
            <CardButton
              label="Open"
              title="Bring the workspace browser window back"
              disabled={busy}
              onClick={() => windowState("normal")}
            />
            <CardButton
              label="Minimize"
              title="Minimize the workspace browser — missions keep running in the background"
              disabled={busy}
              onClick={() => windowState("minimized")}
            />
          </>
        ) : (
          <CardButton
            label="Start"
            disabled={busy || record.state === "starting"}
            onClick={() =>
              run(id, async () => {
                await environments.start(id);
                return `${quoted(record.name)} is running in its own browser window. Sign into services there; you can minimize it while missions run.`;
              })
            }
          />
        )}
        <CardButton label="Details" disabled={false} onClick={props.onToggleDetails} />
      </div>
      {props.detailsOpen && <WorkspaceDetails record={record} services={services} run={run} disabled={busy} />}
    </li>
  );
}
