import { useEffect, useState } from "react";
import { useService } from "../../ui/useService";
import { formatBytes, type InventoryRow } from "../dataRegistry";
import type { DataInventory } from "./dataInventory";

const BUTTON = "rounded border border-zinc-700 px-2 py-0.5 text-xs hover:bg-zinc-800 disabled:opacity-50";
/** The settings are cleared only by editing them: clearing would drop the keys with them. */
const NEVER_CLEARED = new Set(["settings"]);

const entriesText = (n: number) => `${n} ${n === 1 ? "entry" : "entries"}`;

function RawJsonView({ label, text, close }: { label: string; text: string; close: () => void }) {
  return (
    <div className="mt-2 rounded border border-zinc-700 p-2" role="dialog" aria-label={`${label} — raw JSON`}>
      <div className="flex items-center justify-between">
        <h4 className="text-xs font-semibold">{label} — raw JSON</h4>
        <button type="button" className={BUTTON} onClick={close}>
          Close
        </button>
      </div>
      <pre className="mt-2 max-h-64 overflow-auto whitespace-pre-wrap text-[11px] text-zinc-300">{text}</pre>
    </div>
  );
}

function CategoryRow({ row, inventory }: { row: InventoryRow; inventory: DataInventory }) {
  const [raw, setRaw] = useState<string | null>(null);
  const [asking, setAsking] = useState(false);
  const [failed, setFailed] = useState(false);
  const empty = row.entryCount === 0;
  const clear = async () => {
    setAsking(false);
    setFailed(!(await inventory.clear(row.id)));
    setRaw(null);
  };
  return (
    <li className="rounded border border-zinc-800 p-2 text-xs" data-category={row.id}>
      <div className="flex items-center justify-between gap-2">
        <span className="font-medium">{row.label}</span>
        <span className="text-zinc-400">
          {entriesText(row.entryCount)} · {formatBytes(row.approxBytes)}
        </span>
      </div>
      <p className="mt-1 text-zinc-400">{row.description}</p>
      {row.sensitivity && <p className="mt-1 text-amber-400">{row.sensitivity}</p>}
      <p className="mt-1 font-mono text-[11px] text-zinc-500">
        {row.storageKeys[0]}
        {row.storeFile && ` · ${row.storeFile}`}
      </p>
      <div className="mt-2 flex gap-2">
        <button
          type="button"
          className={BUTTON}
          disabled={empty}
          onClick={() => void inventory.readJson(row.id).then((text) => setRaw(text ?? ""))}
        >
          View raw JSON
        </button>
        {asking ? (
          <>
            <button type="button" className={BUTTON} onClick={() => void clear()}>
              Really clear?
            </button>
            <button type="button" className={BUTTON} onClick={() => setAsking(false)}>
              Cancel
            </button>
          </>
        ) : (
          <button
            type="button"
            className={BUTTON}
            disabled={empty || NEVER_CLEARED.has(row.id)}
            onClick={() => setAsking(true)}
          >
            Clear
          </button>
        )}
      </div>
      {failed && <p className="mt-1 text-red-400">Clearing {row.label} failed; nothing else was changed.</p>}
      {raw !== null && <RawJsonView label={row.label} text={raw} close={() => setRaw(null)} />}
    </li>
  );
}

/** The "Your data" section: every local data category with its size, raw view and clear. */
export function YourDataSection({ inventory }: { inventory: DataInventory }) {
  const rows = useService(inventory.subscribe, inventory.getSnapshot);
  useEffect(() => void inventory.refresh(), [inventory]);
  const total = rows.reduce((sum, row) => sum + row.approxBytes, 0);
  return (
    <section id="your-data" className="rounded border border-zinc-800 p-3">
      <h3 className="text-sm font-semibold">Your data</h3>
      <p className="mt-1 text-xs text-zinc-300">{formatBytes(total)} total · all local</p>
      <p className="mt-1 text-xs text-zinc-400">
        Everything below stays on this machine, in local storage and the desktop app's store files; nothing is sent
        anywhere.
      </p>
      <ul className="mt-2 space-y-2">
        {rows.map((row) => (
          <CategoryRow key={row.id} row={row} inventory={inventory} />
        ))}
      </ul>
    </section>
  );
}
