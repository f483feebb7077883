// The left side's mode switch: the user's own desktop or a Private Workspace, which is where new
// missions run. The mode follows the active target: a workspace target selects workspace mode, and
// the host target selects desktop mode once a workspace exists (without one, workspace mode stays
// so its empty state can explain what a workspace is). Only a change of the target moves the mode:
// creating a workspace stores it before making it the target, and that step must not flip the
// panel away (and lose its notice) in between.

import { type ReactNode, useEffect, useState } from "react";
import type { ExecutionTarget } from "../../plan/planTypes";
import { LazyWorkspacePanel } from "./LazyWorkspacePanel";
import { WORKSPACE_COPY } from "./workspaceCopy";
import type { WorkspacePanelServices } from "./workspacePanelServices";

type Mode = "desktop" | "workspace";

const HOST: ExecutionTarget = { kind: "host" };

function modeFor(target: ExecutionTarget, workspaces: number, current: Mode): Mode {
  if (target.kind === "environment") return "workspace";
  return workspaces > 0 ? "desktop" : current;
}

export interface ExecutionModePanelProps {
  services: WorkspacePanelServices;
  /** What "My Desktop" shows: the desktop's own window list. */
  desktopPanel: ReactNode;
}

export function ExecutionModePanel({ services, desktopPanel }: ExecutionModePanelProps) {
  const { environments } = services;
  const [mode, setMode] = useState<Mode>(() =>
    environments.getActiveTarget().kind === "environment" ? "workspace" : "desktop",
  );

  useEffect(() => {
    let seen = "";
    const follow = () => {
      const target = environments.getActiveTarget();
      const key = target.kind === "environment" ? target.environmentId : "";
      if (key === seen) return;
      seen = key;
      setMode((current) => modeFor(target, environments.list().length, current));
    };
    follow();
    return environments.subscribe(follow);
  }, [environments]);

  const chooseDesktop = () => {
    environments.setActiveTarget(HOST);
    setMode("desktop");
  };
  const chooseWorkspace = () => {
    setMode("workspace");
    if (environments.getActiveTarget().kind !== "host") return;
    const newest = [...environments.list()].sort((a, b) => Date.parse(b.updatedAt) - Date.parse(a.updatedAt))[0];
    if (newest) environments.setActiveTarget({ kind: "environment", environmentId: newest.environmentId });
  };

  const choice = (label: string, title: string, on: boolean, choose: () => void) => (
    <button
      type="button"
      aria-pressed={on}
      title={title}
      className={`flex-1 rounded px-2 py-1 ${on ? "bg-zinc-700 text-zinc-100" : "text-zinc-400 hover:bg-zinc-900"}`}
      onClick={choose}
    >
      {label}
    </button>
  );

  return (
    <div className="flex min-h-0 flex-1 flex-col">
      <div className="flex gap-1 p-2 text-xs" role="group" aria-label="Where new missions run">
        {choice("My Desktop", WORKSPACE_COPY.hostForeground, mode === "desktop", chooseDesktop)}
        {choice("Private Workspace", WORKSPACE_COPY.browserBackground, mode === "workspace", chooseWorkspace)}
      </div>
      <p className="px-2 text-xs text-zinc-500">
        {mode === "desktop"
          ? `New missions use the windows you track here. ${WORKSPACE_COPY.hostForeground}`
          : "New missions run inside the selected workspace — its own logins and downloads, separate from yours."}
      </p>
      {mode === "desktop" ? desktopPanel : <LazyWorkspacePanel services={services} />}
    </div>
  );
}
