// The tour's setup: its title, narration (only where the page hears speech), the windows whose
// clicks and typing are recorded, screen sharing, screen description and local-only.

import { useState } from "react";
import type { OpenWindow } from "../../candidates/surfaceBinding";
import { SPEECH_NOT_HERE } from "../../tour/tourTexts";
import type { TourSetup } from "../../tour/tourTypes";
import { recordableWindows } from "./tourSetupDefaults";

export const TOUR_BUTTON = "rounded border border-zinc-700 px-2 py-1 text-xs hover:bg-zinc-800 disabled:opacity-40";

export interface TourSetupViewProps {
  initial: TourSetup;
  windows: readonly OpenWindow[];
  /** Whether windows are recorded by default: every tracked one, also those tracked while the setup is open. */
  recordsWindows: boolean;
  speechAvailable: boolean;
  /** Writes the describe-screens choice back to the Tailor settings. */
  onDescribeScreens: (on: boolean) => void;
  /** Called straight from the click, so a screen-share picker still counts as the user's gesture. */
  onStart: (setup: TourSetup) => void;
  onClose: () => void;
  problem?: string | null;
}

function Switch({
  label,
  checked,
  disabled,
  onChange,
}: {
  label: string;
  checked: boolean;
  disabled?: boolean;
  onChange: (on: boolean) => void;
}) {
  return (
    <label className={`flex items-center gap-2 ${disabled ? "text-zinc-500" : ""}`}>
      <input
        type="checkbox"
        checked={checked}
        disabled={disabled}
        onChange={(event) => onChange(event.target.checked)}
      />
      {label}
    </label>
  );
}

export function TourSetupView({
  initial,
  windows,
  recordsWindows,
  speechAvailable,
  onDescribeScreens,
  onStart,
  onClose,
  problem,
}: TourSetupViewProps) {
  const [setup, setSetup] = useState(initial);
  const change = (patch: Partial<TourSetup>) => setSetup((current) => ({ ...current, ...patch }));
  // Until the user picks windows, the default follows the tracked windows as they arrive.
  const [chosen, setChosen] = useState<string[] | null>(null);
  const recordable = recordableWindows(windows);
  const recorded = chosen ?? (recordsWindows ? recordable.map((window) => window.id) : setup.recordWindowIds);
  const toggleWindow = (id: string, on: boolean) =>
    setChosen([...recorded.filter((known) => known !== id), ...(on ? [id] : [])]);

  return (
    <div className="flex flex-col gap-2" data-testid="tour-setup">
      <label className="flex flex-col gap-1">
        Title
        <input
          className="rounded border border-zinc-700 bg-zinc-900 px-2 py-1"
          placeholder="What are you showing?"
          value={setup.title}
          onChange={(event) => change({ title: event.target.value })}
        />
      </label>
      <Switch
        label="Narrate (speech recognition)"
        checked={speechAvailable && setup.narrate}
        disabled={!speechAvailable}
        onChange={(narrate) => change({ narrate })}
      />
      {!speechAvailable && <p className="text-amber-300">{SPEECH_NOT_HERE}</p>}
      <fieldset className="flex flex-col gap-1">
        <legend className="text-zinc-400">Record clicks and typing in</legend>
        {recordable.length === 0 && <p className="text-zinc-500">No desktop windows are tracked.</p>}
        {recordable.map((window) => (
          <Switch
            key={window.id}
            label={`${window.title || window.id} · ${window.process_name}`}
            checked={recorded.includes(window.id)}
            onChange={(on) => toggleWindow(window.id, on)}
          />
        ))}
      </fieldset>
      <Switch label="Share my screen" checked={setup.shareScreen} onChange={(shareScreen) => change({ shareScreen })} />
      <Switch
        label="Capture and describe screens"
        checked={setup.describeScreens}
        onChange={(describeScreens) => {
          change({ describeScreens });
          onDescribeScreens(describeScreens);
        }}
      />
      <Switch
        label="Keep this tour local-only (never sent to a cloud model)"
        checked={setup.localOnly}
        onChange={(localOnly) => change({ localOnly })}
      />
      {problem && <p className="text-red-300">{problem}</p>}
      <div className="flex gap-2">
        <button
          type="button"
          className={TOUR_BUTTON}
          onClick={() =>
            onStart({
              ...setup,
              recordWindowIds: recorded.filter((id) => recordable.some((window) => window.id === id)),
              narrate: speechAvailable && setup.narrate,
            })
          }
        >
          Start the tour
        </button>
        <button type="button" className={TOUR_BUTTON} onClick={onClose}>
          Close
        </button>
      </div>
    </div>
  );
}
