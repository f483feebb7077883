import { X } from "lucide-react";
import { type KeyboardEvent, useRef, useState } from "react";
import { PARAM_CHOICES } from "./actionCatalogue";
import type { EditorContext } from "./editorContext";
import { isLongValue, paramText, parseEditedValue, previewText } from "./paramValues";
import { type StepAt, removeParam, setParam } from "./planEdits";
import { insertVariable, placeholdersIn, swapVariable, variableGroups } from "./variables";
import { VariableMenu } from "./VariableMenu";

export interface ParamChipProps {
  ctx: EditorContext;
  at: StepAt;
  name: string;
  value: unknown;
}

function Picker({
  label,
  choices,
  value,
  onPick,
  onCancel,
}: {
  label: string;
  choices: readonly { id: string; label: string }[];
  value: string;
  onPick: (value: string) => void;
  onCancel: () => void;
}) {
  return (
    <select
      aria-label={label}
      autoFocus
      className="rounded border border-zinc-700 bg-zinc-950 text-[11px]"
      value={value}
      onChange={(event) => onPick(event.target.value)}
      onBlur={onCancel}
      onKeyDown={(event) => event.key === "Escape" && onCancel()}
    >
      {!choices.some((choice) => choice.id === value) && <option value={value}>{value || "—"}</option>}
      {choices.map((choice) => (
        <option key={choice.id} value={choice.id}>
          {choice.label}
        </option>
      ))}
    </select>
  );
}

/** One param of a step, shown compactly and edited in place. */
export function ParamChip({ ctx, at, name, value }: ParamChipProps) {
  const [editing, setEditing] = useState(false);
  const [draft, setDraft] = useState("");
  const field = useRef<HTMLTextAreaElement & HTMLInputElement>(null);
  const text = paramText(name, value);
  const long = isLongValue(name, value);
  const multiLine = long || typeof value === "object";

  const begin = () => {
    if (!ctx.editable) return;
    setDraft(text);
    setEditing(true);
  };
  const commit = (next = draft) => {
    setEditing(false);
    if (next === text) return;
    ctx.apply(setParam(ctx.plan, at, name, parseEditedValue(name, next, value)));
  };
  const onKey = (event: KeyboardEvent) => {
    if (event.key === "Escape") {
      event.preventDefault();
      setEditing(false);
    } else if (event.key === "Enter" && (!multiLine || event.ctrlKey || event.metaKey)) {
      event.preventDefault();
      commit();
    }
  };

  const choices =
    name === "windowId"
      ? ctx.windows.map((window) => ({ id: window.id, label: window.label }))
      : PARAM_CHOICES[name]?.map((choice) => ({ id: choice, label: choice }));

  let editor = null;
  if (editing && choices && typeof value === "string") {
    editor = (
      <Picker
        label={`Choose ${name}`}
        choices={choices}
        value={text}
        onPick={(picked) => commit(picked)}
        onCancel={() => setEditing(false)}
      />
    );
  } else if (editing) {
    const fieldProps = {
      ref: field,
      autoFocus: true,
      "aria-label": `Edit ${name}`,
      className: "w-full rounded border border-teal-700 bg-zinc-950 p-1 font-mono text-[11px]",
      value: draft,
      onChange: (event: { target: { value: string } }) => setDraft(event.target.value),
      onKeyDown: onKey,
    };
    const cursor = () => field.current?.selectionStart ?? draft.length;
    const placeholders = typeof value === "string" ? placeholdersIn(draft) : [];
    editor = (
      <div
        className="flex w-full flex-col gap-1"
        // Leaving the field commits, but not when focus moves to its own variable pickers.
        onBlur={(event) => {
          if (!event.currentTarget.contains(event.relatedTarget as Node | null)) commit();
        }}
      >
        {multiLine ? <textarea rows={4} {...fieldProps} /> : <input {...fieldProps} />}
        {typeof value === "string" && (
          <div className="flex flex-wrap items-center gap-1">
            <VariableMenu
              groups={variableGroups(ctx.plan, at.phase, ctx.vault)}
              onPick={(key) => setDraft((current) => insertVariable(current, cursor(), key).text)}
            />
            {placeholders.map((placeholder, index) => (
              <select
                key={index}
                aria-label={`Swap variable ${placeholder}`}
                className="rounded border border-zinc-700 bg-zinc-950 text-[10px]"
                value={placeholder}
                onMouseDown={(event) => event.stopPropagation()}
                onChange={(event) => setDraft((current) => swapVariable(current, index, event.target.value))}
              >
                <option value={placeholder}>{placeholder}</option>
                {variableGroups(ctx.plan, at.phase, ctx.vault)
                  .flatMap((group) => group.options)
                  .filter((option) => option.key !== placeholder)
                  .map((option) => (
                    <option key={option.key} value={option.key}>
                      {option.key}
                    </option>
                  ))}
              </select>
            ))}
          </div>
        )}
      </div>
    );
  }

  const shown = long ? (
    <details className="w-full">
      <summary className="cursor-pointer text-zinc-400">{`Show the full ${name} (${text.length} chars)`}</summary>
      <pre className="whitespace-pre-wrap break-words text-zinc-300" onDoubleClick={begin}>
        {text}
      </pre>
    </details>
  ) : (
    // A chip wider than the dock is cut with "…"; its tooltip holds the whole value.
    <button
      type="button"
      className="min-w-0 max-w-full truncate text-left"
      title={`${name}: ${text}`}
      disabled={!ctx.editable}
      onClick={begin}
    >
      <span className="text-zinc-500">{name}: </span>
      <span className="text-zinc-200">{previewText(text) || "—"}</span>
    </button>
  );

  return (
    <span
      data-param={name}
      className={`flex min-w-0 max-w-full items-center gap-1 rounded border border-zinc-800 bg-zinc-900 px-1.5 py-0.5 text-[11px] ${long || editing ? "w-full" : ""}`}
    >
      {editor ?? shown}
      {long && !editing && ctx.editable && (
        <button type="button" className="text-zinc-500" aria-label={`Edit ${name}`} onClick={begin}>
          ✎
        </button>
      )}
      {ctx.editable && !editing && (
        <button
          type="button"
          aria-label={`Remove ${name}`}
          className="text-zinc-500 hover:text-red-400"
          onClick={() => ctx.apply(removeParam(ctx.plan, at, name))}
        >
          <X size={10} />
        </button>
      )}
    </span>
  );
}
