import { useCallback, useEffect, useState } from "react";
import { errorText } from "../shell/native";
import { useService } from "../ui/useService";
import type { FrameServices } from "./frameServices";

/** The routed models of the three tasks and the one-model override. */
export function ModelRoutingPicker({ settings }: { settings: FrameServices["settings"] }) {
  const record = useService(
    useCallback((listener: () => void) => settings.subscribe(listener), [settings]),
    () => settings.getSettings(),
  );
  const routing = record.modelRouting;
  const [draft, setDraft] = useState(routing.override ?? "");
  const [error, setError] = useState<string | null>(null);
  useEffect(() => setDraft(routing.override ?? ""), [routing.override]);
  const apply = () => {
    setError(null);
    settings.setModelOverride(draft).catch((failure: unknown) => setError(errorText(failure)));
  };
  return (
    <div className="border-b border-zinc-800 p-3 text-xs">
      <div className="mb-2 text-zinc-500">
        Planning {routing.planning} · Vision {routing.vision} · Reasoning {routing.reasoning}
      </div>
      <div className="flex gap-2">
        <input
          id="model-override-input"
          className="min-w-0 flex-1 rounded border border-zinc-800 bg-zinc-950 px-2 py-1 text-zinc-100"
          placeholder="One model for every task (optional)"
          value={draft}
          onChange={(event) => setDraft(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === "Enter") apply();
          }}
        />
        <button
          id="model-override-apply"
          type="button"
          className="rounded border border-zinc-700 px-2 py-1 hover:bg-zinc-800"
          onClick={apply}
        >
          Apply
        </button>
      </div>
      {error && <p className="mt-1 text-red-400">{error}</p>}
    </div>
  );
}
