import type { ReactNode } from "react";
import type { WatchActionKind } from "../watches/watchTypes";
import { requirementTitle } from "../../desktop/views/requirementMatch";
import type { WindowReadinessManifest, WindowRequirement } from "../readiness/readinessTypes";
import { CONTAINS_MODES, type ScheduleFormState } from "./scheduleFormModel";

export type FormPatch = (patch: Partial<ScheduleFormState>) => void;

export interface WatchTargetOption {
  id: string;
  label: string;
}

/** The lists a watch action can name, by kind. */
export type WatchTargetLists = Record<WatchActionKind, readonly WatchTargetOption[]>;

const FIELD = "rounded border border-zinc-700 bg-zinc-950 p-0.5";

export function Field({ label, children }: { label: string; children: ReactNode }) {
  return (
    <label className="flex flex-col gap-0.5">
      <span className="text-zinc-400">{label}</span>
      {children}
    </label>
  );
}

type TextKey = {
  [K in keyof ScheduleFormState]: ScheduleFormState[K] extends string ? K : never;
}[keyof ScheduleFormState];

interface BoundProps<K extends TextKey> {
  label: string;
  field: K;
  form: ScheduleFormState;
  patch: FormPatch;
}

/** A text input bound to one field of the form. */
export function TextField<K extends TextKey>({
  label,
  field,
  form,
  patch,
  ...input
}: BoundProps<K> & Omit<React.InputHTMLAttributes<HTMLInputElement>, "form">) {
  return (
    <Field label={label}>
      <input
        {...input}
        className={FIELD}
        value={form[field]}
        onChange={(e) => patch({ [field]: e.target.value } as Partial<ScheduleFormState>)}
      />
    </Field>
  );
}

/** A select bound to one field of the form, its options as [value, text] pairs. */
export function SelectField<K extends TextKey>({
  label,
  field,
  form,
  patch,
  options,
  title,
  onPick,
}: BoundProps<K> & {
  options: readonly (readonly [string, string])[];
  title?: string;
  onPick?: (value: string) => void;
}) {
  return (
    <Field label={label}>
      <select
        className={FIELD}
        title={title}
        value={form[field]}
        onChange={(e) =>
          onPick ? onPick(e.target.value) : patch({ [field]: e.target.value } as Partial<ScheduleFormState>)
        }
      >
        {options.map(([value, text]) => (
          <option key={value} value={value}>
            {text}
          </option>
        ))}
      </select>
    </Field>
  );
}

export function Check({
  label,
  checked,
  onChange,
}: {
  label: string;
  checked: boolean;
  onChange: (on: boolean) => void;
}) {
  return (
    <label className="flex items-center gap-1">
      <input type="checkbox" checked={checked} onChange={(event) => onChange(event.target.checked)} />
      {label}
    </label>
  );
}

const WATCH_MODES: readonly [ScheduleFormState["watchMode"], string][] = [
  ["any_change", "The value changes at all"],
  ["contains", "It starts containing some text"],
  ["not_contains", "It stops containing some text"],
  ["increased", "Its number goes up"],
  ["decreased", "Its number goes down"],
];

const ACTION_KINDS: readonly ["" | WatchActionKind, string][] = [
  ["", "Nothing — just notify me (default)"],
  ["macro", "A macro recording"],
  ["skill", "A skill"],
  ["history_plan", "A mission from History"],
  ["routine", "A routine"],
];

export function WatchFields({
  form,
  patch,
  targets,
}: {
  form: ScheduleFormState;
  patch: FormPatch;
  targets: WatchTargetLists;
}) {
  const options = form.watchActionKind ? targets[form.watchActionKind] : [];
  const bound = { form, patch };
  return (
    <fieldset className="flex flex-col gap-1 rounded border border-zinc-800 p-1.5">
      <legend className="px-1 text-zinc-400">Watch for changes (optional)</legend>
      <TextField label="Capture storage key" field="watchKey" {...bound} />
      <SelectField label="Alert when" field="watchMode" options={WATCH_MODES} {...bound} />
      {CONTAINS_MODES.has(form.watchMode) && <TextField label="Text to look for" field="watchExpected" {...bound} />}
      <SelectField
        label="When it fires, also run (optional)"
        field="watchActionKind"
        options={ACTION_KINDS}
        onPick={(kind) =>
          patch({
            watchActionKind: kind as ScheduleFormState["watchActionKind"],
            watchActionRef: "",
            watchActionLabel: "",
          })
        }
        {...bound}
      />
      {form.watchActionKind && (
        <SelectField
          label="Which one"
          field="watchActionRef"
          options={[["", "—"], ...options.map((option) => [option.id, option.label] as const)]}
          onPick={(id) => {
            const chosen = options.find((option) => option.id === id);
            patch({ watchActionRef: chosen?.id ?? "", watchActionLabel: chosen?.label ?? "" });
          }}
          {...bound}
        />
      )}
    </fieldset>
  );
}

function toggledLaunchHint(requirement: WindowRequirement): WindowRequirement {
  const url = requirement.url_hints[0];
  return {
    ...requirement,
    launch_hint:
      requirement.launch_hint.kind === "url" || !url
        ? { kind: "none", confidence: "low" }
        : { kind: "url", value: url, confidence: "high" },
  };
}

export function ReadinessList({
  manifest,
  onChange,
}: {
  manifest: WindowReadinessManifest | null;
  onChange: (manifest: WindowReadinessManifest) => void;
}) {
  const requirements = manifest?.requirements ?? [];
  return (
    <fieldset className="flex flex-col gap-1 rounded border border-zinc-800 p-1.5">
      <legend className="px-1 text-zinc-400">Window readiness</legend>
      {!manifest || requirements.length === 0 ? (
        <p className="text-zinc-500">No saved window IDs were found in this mission snapshot.</p>
      ) : (
        <ul className="flex flex-col gap-1">
          {requirements.map((requirement, at) => (
            <li key={requirement.requirement_id} className="flex flex-col">
              <span className="text-zinc-200">{requirementTitle(requirement)}</span>
              <span className="text-zinc-500">
                {requirement.process_snapshot || requirement.role} ·{" "}
                {requirement.fingerprint ? "DWM fingerprint" : "no fingerprint"}
                {requirement.required_for_input && " · input required"}
                {requirement.url_hints[0] && ` · ${requirement.url_hints[0]}`}
              </span>
              {requirement.url_hints[0] && (
                <Check
                  label="Reopen this URL when the window is missing"
                  checked={requirement.launch_hint.kind === "url"}
                  onChange={() => {
                    const next = [...requirements];
                    next[at] = toggledLaunchHint(requirement);
                    onChange({ ...manifest, requirements: next });
                  }}
                />
              )}
            </li>
          ))}
        </ul>
      )}
    </fieldset>
  );
}
