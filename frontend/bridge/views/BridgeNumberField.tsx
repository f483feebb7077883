import { NumberInput } from "../../ui/NumberInput";

export interface BridgeNumberFieldProps {
  label: string;
  value: number;
  /** The stored value for a typed text (bounds, defaults). */
  parse: (text: string) => number;
  commit: (value: number) => void;
}

/** A number that is stored when the field loses focus or on Enter, not on every key. */
export function BridgeNumberField({ label, value, parse, commit }: BridgeNumberFieldProps) {
  return (
    <label className="flex items-center justify-between gap-2 text-xs">
      <span>{label}</span>
      <NumberInput
        aria-label={label}
        className="w-24 rounded border border-zinc-700 bg-zinc-900 px-2 py-1 text-right"
        value={value}
        parse={parse}
        commit={commit}
      />
    </label>
  );
}
