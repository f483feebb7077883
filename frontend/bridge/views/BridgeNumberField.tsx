import { useEffect, useState } from "react";

export interface BridgeNumberFieldProps {
  label: string;
  value: number;
  /** The stored value for a typed text (bounds, defaults). */
  parse: (text: string) => number;
  commit: (value: number) => void;
}

/** A number that is stored when the field loses focus or on Enter, not on every key. */
export function BridgeNumberField({ label, value, parse, commit }: BridgeNumberFieldProps) {
  const [text, setText] = useState(String(value));
  useEffect(() => setText(String(value)), [value]);
  const done = () => {
    const next = parse(text);
    setText(String(next));
    if (next !== value) commit(next);
  };
  return (
    <label className="flex items-center justify-between gap-2 text-xs">
      <span>{label}</span>
      <input
        type="number"
        aria-label={label}
        className="w-24 rounded border border-zinc-700 bg-zinc-900 px-2 py-1 text-right"
        value={text}
        onChange={(event) => setText(event.target.value)}
        onBlur={done}
        onKeyDown={(event) => {
          if (event.key === "Enter") done();
        }}
      />
    </label>
  );
}
