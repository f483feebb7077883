import { type CatalogueRow, pickerRowLabel } from "../modelCatalogue";
import { PickerList, ProviderDot } from "./PickerList";
import {
  type ProviderFlags,
  availabilityBadge,
  pickerButtonLines,
  rowDot,
  rowSecondLine,
  statusBadge,
} from "./pickerModel";

export interface ModelPickerProps {
  id?: string;
  value: string;
  models: readonly CatalogueRow[];
  ready: ProviderFlags;
  verified: ProviderFlags;
  disabled?: boolean;
  onChange: (id: string) => void;
}

const badge = "rounded bg-zinc-800 px-1 text-[10px] text-zinc-300";

export function ModelPicker({ id, value, models, ready, verified, disabled, onChange }: ModelPickerProps) {
  const [title, detail] = pickerButtonLines(value, models);
  return (
    <PickerList
      id={id}
      disabled={disabled}
      maxHeight={320}
      button={
        <>
          <div className="truncate text-zinc-100">{title}</div>
          <div className="truncate text-[11px] text-zinc-500">{detail}</div>
        </>
      }
    >
      {(close) =>
        models.map((row) => {
          const availability = row.runtimeMode ? availabilityBadge(row) : null;
          return (
            <button
              key={row.id}
              type="button"
              role="option"
              aria-selected={row.id === value}
              aria-disabled={row.unavailableReason ? true : undefined}
              disabled={Boolean(row.unavailableReason)}
              data-model={row.id}
              className={`block w-full px-2 py-1.5 text-left text-xs hover:bg-zinc-800 disabled:cursor-not-allowed disabled:hover:bg-transparent ${row.corvantheAvailability === "unavailable" || row.unavailableReason ? "opacity-50" : ""}`}
              onClick={() => {
                onChange(row.id);
                close();
              }}
            >
              <div className="flex items-center gap-1.5">
                <ProviderDot tone={rowDot(row, ready, verified)} />
                <span className={row.unavailableReason ? "text-zinc-100" : "truncate text-zinc-100"}>
                  {pickerRowLabel(row)}
                </span>
                {row.runtimeMode && <span className={badge}>Runtime Mode</span>}
                {!row.unavailableReason && <span className={badge}>{statusBadge(row, ready, verified)}</span>}
                {availability && <span className={badge}>{availability}</span>}
              </div>
              <div className="truncate pl-3.5 text-[11px] text-zinc-500">
                {rowSecondLine(row)} · {row.id}
              </div>
            </button>
          );
        })
      }
    </PickerList>
  );
}
