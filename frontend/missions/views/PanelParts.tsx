import { type ReactNode, useRef } from "react";
import { errorText } from "../../common/errorText";

/** A panel's title with its count and its header buttons. */
export function PanelHeader({ title, count, children }: { title: string; count: number; children?: ReactNode }) {
  return (
    <header className="flex items-center gap-2">
      <h2 className="text-sm font-semibold text-zinc-100">{title}</h2>
      <span className="text-zinc-500">{count} saved</span>
      <span className="ml-auto flex gap-1">{children}</span>
    </header>
  );
}

export function PanelButton(props: React.ButtonHTMLAttributes<HTMLButtonElement>) {
  return (
    <button
      type="button"
      {...props}
      className={`rounded border border-zinc-700 px-1.5 py-0.5 hover:bg-zinc-800 disabled:opacity-40 ${props.className ?? ""}`}
    />
  );
}

/** The status line shown for a few seconds after an action. */
export function PanelToast({ text }: { text: string | null }) {
  if (!text) return null;
  return (
    <p role="status" className="rounded bg-zinc-800 px-2 py-1 text-zinc-200">
      {text}
    </p>
  );
}

/**
 * A button over a hidden file input for JSON files: the chosen file's text goes to `onText`, a
 * file that cannot be read to `onError`. The input is cleared, so the same file can be chosen again.
 */
export function JsonImportButton({
  label,
  onText,
  onError,
}: {
  label: string;
  onText: (text: string) => void;
  onError: (message: string) => void;
}) {
  const input = useRef<HTMLInputElement>(null);
  return (
    <>
      <PanelButton onClick={() => input.current?.click()}>{label}</PanelButton>
      <input
        ref={input}
        type="file"
        accept="application/json,.json"
        hidden
        data-testid={`${label} file`}
        onChange={(event) => {
          const file = event.target.files?.[0];
          event.target.value = "";
          if (!file) return;
          file.text().then(onText, (error: unknown) => onError(errorText(error)));
        }}
      />
    </>
  );
}
