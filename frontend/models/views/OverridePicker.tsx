import { RotateCcw } from "lucide-react";
import { type CatalogueRow, PROVIDER_LABELS, pickerRowLabel } from "../modelCatalogue";
import { PickerList, ProviderDot } from "./PickerList";
import { type ProviderFlags, rowDot, routingSummary } from "./pickerModel";

export interface OverridePickerProps {
  override: string | null;
  routing: { planning: string; vision: string; reasoning: string };
  models: readonly CatalogueRow[];
  ready: ProviderFlags;
  verified: ProviderFlags;
  onChange: (model: string | null) => void;
  onOpenSettings: () => void;
  disabled?: boolean;
}

const badge = "rounded bg-zinc-800 px-1 text-[10px] text-zinc-300";

function problemBadge(row: CatalogueRow, ready: ProviderFlags, verified: ProviderFlags): string | null {
  const runtime = row.provider === "corvanthe";
  if (!ready[row.provider]) return runtime ? "Runtime offline" : "Add API key";
  if (verified[row.provider] === false) return runtime ? "Secret rejected" : "Key invalid";
  return null;
}

/** The header's one-model override over the settings routing, with a revert beside it. */
export function OverridePicker(props: OverridePickerProps) {
  const { override, routing, models, ready, verified, onChange, onOpenSettings, disabled } = props;
  const chosen = override ? models.find((m) => m.id === override) : undefined;
  const title = override ? (chosen?.label ?? override) : "Use settings routing";
  const detail = override
    ? chosen
      ? `${PROVIDER_LABELS[chosen.provider]} · global override`
      : "override · unknown model id"
    : `Routed: ${routingSummary(routing)}`;
  const pinned = models.filter((m) => m.pinInOverride);
  const rest = models.filter((m) => !m.pinInOverride);
  const row = (m: CatalogueRow, close: () => void) => {
    // A row that cannot run here already says why; no key would change that.
    const problem = m.unavailableReason ? null : problemBadge(m, ready, verified);
    return (
      <button
        key={m.id}
        type="button"
        role="option"
        data-model={m.id}
        aria-selected={m.id === override}
        aria-disabled={m.unavailableReason ? true : undefined}
        disabled={Boolean(m.unavailableReason)}
        className={`flex w-full items-center gap-1.5 px-2 py-1.5 text-left text-xs hover:bg-zinc-800 disabled:cursor-not-allowed disabled:hover:bg-transparent ${m.unavailableReason ? "opacity-50" : ""}`}
        onClick={() => {
          onChange(m.id);
          close();
        }}
      >
        <ProviderDot tone={rowDot(m, ready, verified)} />
        <span className={m.unavailableReason ? "text-zinc-100" : "truncate text-zinc-100"}>{pickerRowLabel(m)}</span>
        {m.runtimeMode && <span className={badge}>Runtime Mode</span>}
        {problem && <span className={badge}>{problem}</span>}
      </button>
    );
  };
  const heading = "px-2 pb-1 pt-2 text-[10px] uppercase tracking-wider text-zinc-500";
  return (
    <div className="flex items-start gap-1 border-b border-zinc-800 p-3">
      <div className="min-w-0 flex-1">
        <PickerList
          id="model-override-picker"
          disabled={disabled}
          maxHeight={360}
          button={
            <>
              <div className="truncate text-zinc-100">{title}</div>
              <div className="truncate text-[11px] text-zinc-500">{detail}</div>
            </>
          }
        >
          {(close) => (
            <>
              <button
                type="button"
                role="option"
                aria-selected={!override}
                className="block w-full px-2 py-1.5 text-left text-xs hover:bg-zinc-800"
                onClick={() => {
                  onChange(null);
                  close();
                }}
              >
                <span className="text-zinc-100">Use settings routing</span> <span className={badge}>Default</span>
                <div className="text-[11px] text-zinc-500">
                  Each task uses its own model from Settings → Model Routing
                </div>
              </button>
              {pinned.length > 0 && <div className={heading}>Featured · GPT-5.6 & Kimi K3</div>}
              {pinned.map((m) => row(m, close))}
              <div className={heading}>All models</div>
              {rest.map((m) => row(m, close))}
              <button
                type="button"
                className="block w-full border-t border-zinc-800 px-2 py-1.5 text-left text-xs text-teal-300 hover:bg-zinc-800"
                onClick={() => {
                  close();
                  onOpenSettings();
                }}
              >
                Open Model Routing settings…
              </button>
            </>
          )}
        </PickerList>
      </div>
      {override && (
        <button
          type="button"
          id="model-override-revert"
          title="Use settings routing"
          className="rounded p-1.5 text-zinc-400 hover:bg-zinc-800"
          onClick={() => onChange(null)}
        >
          <RotateCcw size={14} />
        </button>
      )}
    </div>
  );
}
