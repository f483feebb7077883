// Where material comes in: native drops and pickers in the desktop shell, browser files outside
// it, and pasted text (long enough to be a document) named in a small form before it is kept.

import { type ClipboardEvent, type DragEvent, useRef, useState } from "react";
import type { ImportOptions, ImportReceipt } from "../import/importTypes";
import { PASTE_MIN_CHARS } from "./panelModel";
import type { PanelImport } from "./tailorPanelServices";

export const LOCAL_ONLY_LABEL =
  "Keep this import local-only (never sent to a cloud model — deterministic and local-model passes only)";
export const FOLDER_NEEDS_SHELL = "Importing a folder needs the desktop app.";

export interface DropZoneProps {
  imports: PanelImport;
  isShell: boolean;
  localOnly: boolean;
  onLocalOnly: (on: boolean) => void;
  /** Runs an import and shows its receipt or failure. */
  run: (start: (options: ImportOptions) => Promise<ImportReceipt | null>) => void;
  notify: (text: string) => void;
}

const BUTTON = "rounded border border-zinc-700 px-2 py-1 text-xs hover:bg-zinc-800";

function PasteForm({
  text,
  onSave,
  onCancel,
}: {
  text: string;
  onSave: (title: string) => void;
  onCancel: () => void;
}) {
  const [title, setTitle] = useState("");
  return (
    <form
      className="mt-2 flex flex-col gap-1"
      aria-label="Name the pasted text"
      onSubmit={(event) => {
        event.preventDefault();
        onSave(title.trim());
      }}
    >
      <p className="text-xs text-zinc-400">Pasted {text.length.toLocaleString("en-US")} characters</p>
      <input
        aria-label="Name"
        className="rounded bg-zinc-900 px-2 py-1 text-xs"
        value={title}
        onChange={(event) => setTitle(event.target.value)}
      />
      <div className="flex gap-2">
        <button type="submit" className={BUTTON}>
          Add to Tailor
        </button>
        <button type="button" className={BUTTON} onClick={onCancel}>
          Cancel
        </button>
      </div>
    </form>
  );
}

export function DropZone({ imports, isShell, localOnly, onLocalOnly, run, notify }: DropZoneProps) {
  const [pasted, setPasted] = useState<string | null>(null);
  const fileInput = useRef<HTMLInputElement>(null);
  const onDrop = (event: DragEvent) => {
    event.preventDefault();
    // In the shell the native drop event carries the paths; the page's copy would import twice.
    if (isShell) return;
    const files = Array.from(event.dataTransfer?.files ?? []);
    if (files.length > 0) run((options) => imports.importFiles(files, options));
  };
  const onPaste = (event: ClipboardEvent) => {
    const text = event.clipboardData.getData("text/plain");
    if (text.trim().length > PASTE_MIN_CHARS) {
      event.preventDefault();
      setPasted(text);
    }
  };
  const pick = (mode: "files" | "folder") => {
    if (isShell) return run((options) => imports.pickAndImport(mode, options));
    if (mode === "folder") return notify(FOLDER_NEEDS_SHELL);
    fileInput.current?.click();
  };
  return (
    <section
      data-testid="tailor-drop-zone"
      tabIndex={0}
      aria-label="Drop files, folders or paste text"
      className="rounded border border-dashed border-zinc-700 p-4 text-sm text-zinc-300"
      onDragOver={(event) => event.preventDefault()}
      onDrop={onDrop}
      onPaste={onPaste}
    >
      <p>Drop files or folders here, or paste text.</p>
      <div className="mt-2 flex gap-2">
        <button type="button" className={BUTTON} onClick={() => pick("files")}>
          files
        </button>
        <button type="button" className={BUTTON} onClick={() => pick("folder")}>
          folder
        </button>
      </div>
      <input
        ref={fileInput}
        type="file"
        multiple
        hidden
        data-testid="tailor-file-input"
        onChange={(event) => {
          const files = Array.from(event.target.files ?? []);
          event.target.value = "";
          if (files.length > 0) run((options) => imports.importFiles(files, options));
        }}
      />
      <label className="mt-2 flex items-center gap-2 text-xs text-zinc-400">
        <input type="checkbox" checked={localOnly} onChange={(event) => onLocalOnly(event.target.checked)} />
        {LOCAL_ONLY_LABEL}
      </label>
      {pasted !== null && (
        <PasteForm
          text={pasted}
          onCancel={() => setPasted(null)}
          onSave={(title) => {
            const text = pasted;
            setPasted(null);
            run((options) => imports.importPastedText(text, title || undefined, options));
          }}
        />
      )}
    </section>
  );
}
