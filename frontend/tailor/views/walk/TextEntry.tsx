// One line of text with the buttons that act on it, as the walkthrough dialog's corrections,
// replies, new steps and step edits use it.

import type { ReactNode } from "react";

export interface TextEntryProps {
  label: string;
  placeholder?: string;
  value: string;
  onChange: (text: string) => void;
  /** Called on Enter. */
  onEnter?: () => void;
  disabled?: boolean;
  children: ReactNode;
}

export function TextEntry({ label, placeholder, value, onChange, onEnter, disabled, children }: TextEntryProps) {
  return (
    <div className="flex gap-1">
      <input
        aria-label={label}
        placeholder={placeholder}
        className="min-w-0 flex-1 rounded bg-zinc-900 px-1"
        value={value}
        disabled={disabled}
        onChange={(event) => onChange(event.target.value)}
        onKeyDown={(event) => event.key === "Enter" && onEnter?.()}
      />
      {children}
    </div>
  );
}
