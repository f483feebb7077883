import { LIVE_TEXTS } from "./livePanelTexts";
import type { LiveTarget } from "./liveTargets";

interface PickerProps {
  targets: readonly LiveTarget[];
  value: string | null;
  onChange: (windowId: string) => void;
}

export function LiveTargetPicker({ targets, value, onChange }: PickerProps) {
  if (targets.length === 0) return <p className="text-xs text-zinc-500">{LIVE_TEXTS.noTracked}</p>;
  return (
    <label className="flex flex-col gap-1 text-xs text-zinc-400">
      {LIVE_TEXTS.targetLabel}
      <select
        aria-label={LIVE_TEXTS.targetLabel}
        className="rounded border border-zinc-800 bg-zinc-950 px-1 py-1 text-zinc-100"
        value={value ?? ""}
        onChange={(event) => event.target.value && onChange(event.target.value)}
      >
        <option value="">{LIVE_TEXTS.targetPlaceholder}</option>
        {targets.map((target) => (
          <option key={target.windowId} value={target.windowId}>
            {target.label}
          </option>
        ))}
      </select>
    </label>
  );
}
