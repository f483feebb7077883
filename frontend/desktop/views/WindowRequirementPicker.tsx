import { useMemo, useState } from "react";
import { errorText } from "../../common/errorText";
import {
  type PickerRequirement,
  type PickerWindow,
  filterWindows,
  likelyMatches,
  requirementTitle,
} from "./requirementMatch";

export const PICKER_HEADING = "Resolve missing requirements";
export const NO_WINDOWS = "No native windows are currently visible to Halyx.";
export const NO_MATCH = "No obvious match. Use the full window list on the right.";
export const FILTER_PLACEHOLDER = "Filter by title, process, or native ID...";

export interface WindowRequirementPickerProps {
  /** The requirements to resolve, in the order shown. */
  requirements: readonly PickerRequirement[];
  windows: readonly PickerWindow[];
  trackedIds: ReadonlySet<string>;
  /** Starts tracking a window; rejects with the reason it could not. */
  startSession(windowId: string): Promise<unknown>;
  /** Binds the (now tracked) window to the requirement; rejects with the reason it could not. */
  bind(requirement: PickerRequirement, window: PickerWindow): Promise<void> | void;
  disabled?: boolean;
}

function RequirementCard({
  requirement,
  selected,
  onSelect,
  children,
}: {
  requirement: PickerRequirement;
  selected: boolean;
  onSelect: () => void;
  children: React.ReactNode;
}) {
  return (
    <li
      data-requirement={requirement.requirement_id}
      className={`rounded border p-1.5 ${selected ? "border-teal-600" : "border-zinc-800"}`}
    >
      <button type="button" aria-pressed={selected} className="w-full text-left" onClick={onSelect}>
        <span className="block truncate text-zinc-200">{requirementTitle(requirement)}</span>
        <span className="block text-zinc-500">
          {requirement.process_snapshot || requirement.role} ·{" "}
          {requirement.fingerprint ? "DWM fingerprint" : "no fingerprint"}
          {requirement.url_hints[0] && ` · ${requirement.url_hints[0]}`}
        </span>
      </button>
      {children}
    </li>
  );
}

/**
 * Re-binds remembered windows to live ones: each requirement with its likely matches, and the full
 * window list with "Use for this" (for the selected requirement) and "Track". A window is tracked
 * before it is bound; a refusal shows on its row and leaves the requirement as it was.
 */
export function WindowRequirementPicker(props: WindowRequirementPickerProps) {
  const { requirements, windows, trackedIds, disabled = false } = props;
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [query, setQuery] = useState("");
  const [rowErrors, setRowErrors] = useState<Record<string, string>>({});
  const [checked, setChecked] = useState<ReadonlySet<string>>(new Set());
  const selected = requirements.find((r) => r.requirement_id === selectedId) ?? requirements[0];
  const shown = useMemo(() => filterWindows(windows, query), [windows, query]);

  const setRowError = (windowId: string, error: string | undefined) =>
    setRowErrors((current) => {
      const next = { ...current };
      if (error === undefined) delete next[windowId];
      else next[windowId] = error;
      return next;
    });

  const track = async (windowId: string): Promise<boolean> => {
    if (trackedIds.has(windowId)) return true;
    try {
      await props.startSession(windowId);
      setRowError(windowId, undefined);
      return true;
    } catch (error) {
      setRowError(windowId, errorText(error));
      return false;
    }
  };

  const use = async (requirement: PickerRequirement | undefined, window: PickerWindow) => {
    if (!requirement || !(await track(window.id))) return;
    try {
      await props.bind(requirement, window);
    } catch (error) {
      setRowError(window.id, errorText(error));
    }
  };

  // Each checked row is tracked on its own: one refusal does not stop the others.
  const trackChecked = async () => {
    for (const id of checked) await track(id);
    setChecked(new Set());
  };

  const windowLabel = (window: PickerWindow) => `${window.title || window.id} (${window.process_name})`;

  return (
    <section aria-label={PICKER_HEADING} className="flex flex-col gap-2 text-xs">
      <h3 className="font-semibold text-zinc-200">{PICKER_HEADING}</h3>
      <div className="grid grid-cols-2 gap-2">
        <ul className="flex flex-col gap-1.5" aria-label="Missing requirements">
          {requirements.map((requirement) => {
            const matches = likelyMatches(requirement, windows, trackedIds);
            return (
              <RequirementCard
                key={requirement.requirement_id}
                requirement={requirement}
                selected={requirement === selected}
                onSelect={() => setSelectedId(requirement.requirement_id)}
              >
                {matches.length === 0 ? (
                  <p className="mt-1 text-zinc-500">{NO_MATCH}</p>
                ) : (
                  <ul className="mt-1 flex flex-col gap-0.5" aria-label="Likely matches">
                    {matches.map(({ window, score }) => (
                      <li key={window.id} className="flex items-center gap-1" data-score={score}>
                        <span className="min-w-0 flex-1 truncate">{windowLabel(window)}</span>
                        <button
                          type="button"
                          disabled={disabled}
                          className="rounded border border-zinc-700 px-1"
                          onClick={() => void use(requirement, window)}
                        >
                          Use for this
                        </button>
                      </li>
                    ))}
                  </ul>
                )}
              </RequirementCard>
            );
          })}
        </ul>
        <div className="flex flex-col gap-1">
          <input
            type="search"
            aria-label="Filter windows"
            placeholder={FILTER_PLACEHOLDER}
            value={query}
            onChange={(event) => setQuery(event.target.value)}
            className="rounded border border-zinc-700 bg-zinc-950 p-0.5"
          />
          {checked.size > 0 && (
            <button
              type="button"
              disabled={disabled}
              className="self-start rounded border border-zinc-700 px-1"
              onClick={() => void trackChecked()}
            >
              Track selected ({checked.size})
            </button>
          )}
          {windows.length === 0 ? (
            <p className="text-zinc-500">{NO_WINDOWS}</p>
          ) : (
            <ul className="flex flex-col gap-0.5" aria-label="All windows">
              {shown.map((window) => (
                <li key={window.id} data-window={window.id} className="flex flex-col">
                  <span className="flex items-center gap-1">
                    <input
                      type="checkbox"
                      aria-label={`Select ${windowLabel(window)}`}
                      checked={checked.has(window.id)}
                      onChange={(event) => {
                        const next = new Set(checked);
                        if (event.target.checked) next.add(window.id);
                        else next.delete(window.id);
                        setChecked(next);
                      }}
                    />
                    <span className="min-w-0 flex-1 truncate" title={window.id}>
                      {windowLabel(window)}
                      {trackedIds.has(window.id) && <span className="ml-1 text-teal-400">tracked</span>}
                    </span>
                    <button
                      type="button"
                      disabled={disabled || !selected}
                      className="rounded border border-zinc-700 px-1"
                      onClick={() => void use(selected, window)}
                    >
                      Use for this
                    </button>
                    <button
                      type="button"
                      disabled={disabled || trackedIds.has(window.id)}
                      className="rounded border border-zinc-700 px-1"
                      onClick={() => void track(window.id)}
                    >
                      Track
                    </button>
                  </span>
                  {rowErrors[window.id] && (
                    <span role="alert" className="text-red-400">
                      {rowErrors[window.id]}
                    </span>
                  )}
                </li>
              ))}
            </ul>
          )}
        </div>
      </div>
    </section>
  );
}
