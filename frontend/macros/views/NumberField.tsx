import { useEffect, useState } from "react";
import { type NumberRange, acceptsNumberText, clampNumberText } from "./numberInput";

export interface NumberFieldProps {
  label: string;
  value: number;
  range: NumberRange;
  /** The committed value; null for an empty field. */
  onCommit: (value: number | null) => void;
  disabled?: boolean;
}

/** A labelled number field: non-numbers are refused as typed, the value is clamped when committed. */
export function NumberField({ label, value, range, onCommit, disabled }: NumberFieldProps) {
  const [text, setText] = useState(String(value));
  useEffect(() => setText(String(value)), [value]);
  const commit = () => {
    const next = clampNumberText(text, range);
    setText(next === null ? "" : String(next));
    onCommit(next);
  };
  return (
    <label className="flex items-center gap-2 text-xs text-zinc-400">
      {label}
      <input
        type="text"
        inputMode="decimal"
        aria-label={label}
        value={text}
        disabled={disabled}
        className="w-20 rounded border border-zinc-700 bg-zinc-950 px-1 py-0.5 text-zinc-100"
        onChange={(event) => {
          if (acceptsNumberText(event.target.value)) setText(event.target.value);
        }}
        onBlur={commit}
        onKeyDown={(event) => {
          if (event.key === "Enter") commit();
        }}
      />
    </label>
  );
}
