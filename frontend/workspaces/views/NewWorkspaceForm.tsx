// The creation form: a name, the detected browser, persistence, and the fixed lines saying what
// this release creates. Only browser workspaces are created here.

import { useState } from "react";
import type { DetectedBrowser } from "../environmentDrivers";
import type { TierProbe } from "./useTierProbes";

export interface NewWorkspaceInput {
  name: string;
  browserProcess?: string;
  persistence: "persistent" | "ephemeral";
}

export interface NewWorkspaceFormProps {
  browsers: DetectedBrowser[];
  compute: TierProbe;
  disabled: boolean;
  onCreate: (input: NewWorkspaceInput) => void;
  onClose: () => void;
}

function computeLine(compute: TierProbe): string {
  if (compute.status === "available") return " (probes passed; not selectable in this release)";
  if (compute.status === "unavailable") return ` — Unavailable: ${compute.reason || "runtime probes failed"}`;
  return " — probing…";
}

export function NewWorkspaceForm({ browsers, compute, disabled, onCreate, onClose }: NewWorkspaceFormProps) {
  const [name, setName] = useState("");
  const [browserProcess, setBrowserProcess] = useState(browsers[0]?.processName ?? "");
  const [persistent, setPersistent] = useState(true);
  const create = () =>
    onCreate({
      name,
      persistence: persistent ? "persistent" : "ephemeral",
      ...(browserProcess ? { browserProcess } : {}),
    });

  return (
    <form
      className="flex flex-col gap-2 rounded border border-zinc-700 p-2"
      aria-label="New Private Workspace"
      onSubmit={(event) => {
        event.preventDefault();
        create();
      }}
    >
      <h3 className="text-zinc-200">New Private Workspace</h3>
      <input
        className="rounded bg-zinc-900 px-2 py-1"
        placeholder="Name — e.g. Marketing"
        aria-label="Name — e.g. Marketing"
        value={name}
        autoFocus
        onChange={(event) => setName(event.target.value)}
        onKeyDown={(event) => event.key === "Escape" && onClose()}
      />
      <label className="flex flex-col gap-1">
        <span>Browser</span>
        <select
          className="rounded bg-zinc-900 px-2 py-1"
          value={browserProcess}
          onChange={(event) => setBrowserProcess(event.target.value)}
        >
          {browsers.length === 0 ? (
            <option value="">No Chromium browser detected</option>
          ) : (
            browsers.map((browser) => (
              <option key={browser.processName} value={browser.processName}>
                {`${browser.displayName ?? browser.processName} (detected)`}
              </option>
            ))
          )}
        </select>
      </label>
      <label className="flex items-center gap-2">
        <input type="checkbox" checked={persistent} onChange={(event) => setPersistent(event.target.checked)} />
        Keep logins between runs (persistent)
      </label>
      <ul className="text-zinc-400">
        <li>Type: Browser Workspace — Ready.</li>
        <li data-testid="compute-line">{`Compute Workspace — Experimental${computeLine(compute)}`}</li>
        <li>Desktop Workspace — Unavailable: no virtualization driver in this release.</li>
        <li>Network: Not restricted — a workspace cannot enforce network rules.</li>
        <li>Host access: Ask every time.</li>
      </ul>
      <div className="flex gap-2">
        <button type="submit" className="rounded bg-teal-700 px-2 py-0.5 text-white" disabled={disabled}>
          Create
        </button>
        <button type="button" className="rounded border border-zinc-700 px-2 py-0.5" onClick={onClose}>
          Cancel
        </button>
      </div>
    </form>
  );
}
