import { useMemo, useState } from "react";
import { useService } from "../../ui/useService";
import type { WatchActionKind, WatchMode } from "../../missions/watches/watchTypes";
import { insightsAge } from "../../missions/records/insights";
import { type InsightsServices, subscribeAll } from "./insightsServices";

const MODES: [WatchMode, string][] = [
  ["any_change", "changes"],
  ["contains", "starts containing"],
  ["not_contains", "stops containing"],
  ["increased", "number goes up"],
  ["decreased", "number goes down"],
];

const ACTIONS: [WatchActionKind | "", string][] = [
  ["", "notify only"],
  ["macro", "then run macro"],
  ["skill", "then run skill"],
  ["history_plan", "then run mission"],
  ["routine", "then run routine"],
];

const PREVIEW_CHARS = 2000;
const HISTORY_LINE_CHARS = 120;

/** The Data Vault with its watches: what runs captured, and what to do when it changes. */
export function DataTab({ services }: { services: InsightsServices }) {
  const { vault, watches } = services;
  const subscribe = useMemo(() => subscribeAll(vault.subscribe, (l) => watches.subscribe(() => l())), [vault, watches]);
  const state = useService(subscribe, () => ({ entries: vault.list(), watches: watches.list() }));
  const [opened, setOpened] = useState<string | null>(null);
  const now = services.now();
  return (
    <div className="flex flex-col gap-3 text-xs">
      <p className="text-zinc-400">
        Runs store captured values here by key; any mission step can read one back as {"{{vault.<key>}}"}.
      </p>
      <ul className="flex flex-col gap-1" aria-label="Watches">
        {state.watches.map((watch) => (
          <li key={watch.id} className="flex items-center gap-2 rounded border border-zinc-800 px-2 py-1">
            <input
              type="checkbox"
              aria-label={`Enable watch on vault.${watch.key}`}
              checked={watch.enabled}
              onChange={(e) => watches.setEnabled(watch.id, e.target.checked)}
            />
            <span className="font-mono text-zinc-200">vault.{watch.key}</span>
            <span className="text-zinc-400">{String(watch.mode).replaceAll("_", " ")}</span>
            {watch.expected && <span className="text-zinc-300">"{watch.expected}"</span>}
            {watch.action && <span className="text-zinc-300">→ {watch.action.label}</span>}
            <span className="ml-auto text-zinc-500">
              {watch.lastFiredAt ? `fired ${insightsAge(watch.lastFiredAt, now)}` : "never fired"}
            </span>
            <button
              type="button"
              aria-label={`Delete watch on vault.${watch.key}`}
              onClick={() => watches.remove(watch.id)}
            >
              ×
            </button>
          </li>
        ))}
      </ul>
      <WatchForm services={services} keys={state.entries.map((entry) => entry.key)} />
      <ul className="flex flex-col gap-1" aria-label="Vault entries">
        {state.entries.map((entry) => (
          <li key={entry.key} className="rounded border border-zinc-800 px-2 py-1">
            <div className="flex items-center gap-2">
              <button
                type="button"
                className="font-mono text-zinc-100"
                onClick={() => setOpened(opened === entry.key ? null : entry.key)}
              >
                {entry.key}
              </button>
              <span className="truncate text-zinc-400">
                {entry.value.slice(0, 80)}
                {entry.history.length > 0 && ` · ${entry.history.length} prior value(s)`}
              </span>
              <button type="button" className="ml-auto" onClick={() => services.copyText(entry.value)}>
                Copy
              </button>
              <button type="button" title="Delete this value (and its history)" onClick={() => vault.remove(entry.key)}>
                Delete
              </button>
            </div>
            {opened === entry.key && (
              <div className="mt-1">
                <pre className="whitespace-pre-wrap text-zinc-300">{entry.value.slice(0, PREVIEW_CHARS)}</pre>
                {entry.history.map((prior, index) => (
                  <p key={index} className="text-zinc-500">
                    {insightsAge(prior.ts, now)}: {prior.value.slice(0, HISTORY_LINE_CHARS)}
                  </p>
                ))}
              </div>
            )}
          </li>
        ))}
      </ul>
    </div>
  );
}

function Picker<T extends string>(props: {
  label: string;
  value: T;
  options: readonly (readonly [T, string])[];
  onChange: (value: T) => void;
}) {
  return (
    <select
      aria-label={props.label}
      className="bg-zinc-900"
      value={props.value}
      onChange={(e) => props.onChange(e.target.value as T)}
    >
      {props.options.map(([value, label]) => (
        <option key={value} value={value}>
          {label}
        </option>
      ))}
    </select>
  );
}

function actionTargets(services: InsightsServices, kind: WatchActionKind | "") {
  switch (kind) {
    case "macro":
      return services.recordings.loadAll().map((r) => ({ id: r.recordingId, label: r.displayName }));
    case "skill":
      return services.skills.list().map((s) => ({ id: s.id, label: s.name }));
    case "history_plan":
      return services.history.list().map((h) => ({ id: h.id, label: h.goal }));
    case "routine":
      return services.routines.list().map((r) => ({ id: r.id, label: r.name }));
    default:
      return [];
  }
}

function WatchForm({ services, keys }: { services: InsightsServices; keys: string[] }) {
  const [key, setKey] = useState("");
  const [mode, setMode] = useState<WatchMode>("any_change");
  const [expected, setExpected] = useState("");
  const [kind, setKind] = useState<WatchActionKind | "">("");
  const [target, setTarget] = useState("");
  const targets = actionTargets(services, kind);
  const containing = mode === "contains" || mode === "not_contains";
  const ready = key !== "" && (kind === "" || target !== "");
  const add = () => {
    const chosen = targets.find((t) => t.id === target);
    services.watches.add({
      key,
      mode,
      ...(containing && { expected }),
      ...(kind && chosen && { action: { kind, refId: chosen.id, label: chosen.label } }),
    });
    setKey("");
    setExpected("");
    setKind("");
    setTarget("");
  };
  return (
    <div className="flex flex-col gap-1 rounded border border-zinc-800 p-2" aria-label="Add a watch" role="group">
      <div className="flex flex-wrap items-center gap-1">
        <Picker
          label="Watch key"
          value={key}
          options={[["", "Watch a key…"], ...keys.map((k) => [k, k] as const)]}
          onChange={setKey}
        />
        <Picker label="Watch mode" value={mode} options={MODES} onChange={setMode} />
        {containing && (
          <input
            aria-label="Expected text"
            className="bg-zinc-900 px-1"
            value={expected}
            onChange={(e) => setExpected(e.target.value)}
          />
        )}
        <Picker
          label="Watch action"
          value={kind}
          options={ACTIONS}
          onChange={(value) => {
            setKind(value);
            setTarget("");
          }}
        />
        {kind && (
          <Picker
            label="Watch target"
            value={target}
            options={[["", "Choose…"], ...targets.map((t) => [t.id, t.label] as const)]}
            onChange={setTarget}
          />
        )}
        <button
          type="button"
          disabled={!ready}
          className="rounded border border-teal-700 px-2 disabled:opacity-50"
          onClick={add}
        >
          Add watch
        </button>
      </div>
      <p className="text-zinc-500">
        Fires whenever ANY run updates the key — no schedule needed. First sight is a silent baseline; actions queue
        through the mission queue and never interrupt a running mission.
      </p>
    </div>
  );
}
