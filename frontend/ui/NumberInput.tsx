import { type InputHTMLAttributes, useEffect, useState } from "react";

export interface NumberInputProps extends Omit<
  InputHTMLAttributes<HTMLInputElement>,
  "value" | "onChange" | "onBlur" | "type"
> {
  value: number;
  /** The stored value for a typed text (bounds, defaults). */
  parse: (text: string) => number;
  commit: (value: number) => void;
}

/**
 * A number field that keeps what is typed while it has the focus and stores the parsed value when
 * it loses it or on Enter: bounds applied on every key would turn the first digit of 50000 into
 * the minimum and the rest into a larger number.
 */
export function NumberInput({ value, parse, commit, onKeyDown, ...rest }: NumberInputProps) {
  const [text, setText] = useState(String(value));
  useEffect(() => setText(String(value)), [value]);
  const done = () => {
    const next = parse(text);
    setText(String(next));
    if (next !== value) commit(next);
  };
  return (
    <input
      {...rest}
      type="number"
      value={text}
      onChange={(event) => setText(event.target.value)}
      onBlur={done}
      onKeyDown={(event) => {
        if (event.key === "Enter") done();
        onKeyDown?.(event);
      }}
    />
  );
}
