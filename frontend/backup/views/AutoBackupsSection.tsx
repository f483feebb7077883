import { useCallback, useEffect, useState } from "react";
import { errorText } from "../../common/errorText";
import { formatBytes } from "../dataRegistry";
import type { SnapshotInfo, WorkspaceAutoBackup } from "../workspaceAutoBackup";
import type { RestoreAnswer } from "../workspaceBackup";
import { RestoreAnswerLines } from "./RestoreAnswerLines";

export type AutoBackupPort = Pick<WorkspaceAutoBackup, "snapshotNow" | "listSnapshots" | "restoreSnapshot">;

export interface AutoBackupsProps {
  backups: AutoBackupPort;
  /** Refreshes the inventory and reloads the dialog's settings after a restore. */
  afterRestore: () => void;
  /** A snapshot's time as the user reads it. */
  localTime?: (ms: number) => string;
}

const BUTTON = "rounded border border-zinc-700 px-2 py-1 text-xs hover:bg-zinc-800 disabled:opacity-50";
const RESTORE_QUESTION =
  "Restore this automatic snapshot? It merges into your current workspace (later-wins by id); the desktop world model is replaced wholesale.";

/** The "Automatic backups" section: the snapshot list, a manual snapshot and a restore that asks first. */
export function AutoBackupsSection({
  backups,
  afterRestore,
  localTime = (ms) => new Date(ms).toLocaleString(),
}: AutoBackupsProps) {
  const [snapshots, setSnapshots] = useState<readonly SnapshotInfo[]>([]);
  const [busy, setBusy] = useState(false);
  const [asking, setAsking] = useState<string | null>(null);
  const [answer, setAnswer] = useState<RestoreAnswer | null>(null);

  const refresh = useCallback(async () => setSnapshots(await backups.listSnapshots().catch(() => [])), [backups]);
  useEffect(() => void refresh(), [refresh]);

  const run = async (work: () => Promise<void>) => {
    setBusy(true);
    try {
      await work();
    } finally {
      setBusy(false);
    }
  };
  const backUpNow = () =>
    run(async () => {
      await backups.snapshotNow("manual").catch(() => null);
      await refresh();
    });
  const restore = (key: string) =>
    run(async () => {
      setAsking(null);
      setAnswer(null);
      try {
        setAnswer(await backups.restoreSnapshot(key));
      } catch (error) {
        setAnswer({ ok: false, results: [], error: errorText(error) });
      }
      afterRestore();
    });

  return (
    <section id="automatic-backups" className="rounded border border-zinc-800 p-3">
      <div className="flex items-center justify-between">
        <h3 className="text-sm font-semibold">Automatic backups</h3>
        <button type="button" className={BUTTON} disabled={busy} onClick={() => void backUpNow()}>
          Back up now
        </button>
      </div>
      <p className="mt-1 text-xs text-zinc-400">
        Rotating local snapshots written automatically on launch and on a timer. Restoring merges into your workspace;
        the desktop world model is replaced wholesale.
      </p>
      {snapshots.length === 0 ? (
        <p className="mt-2 text-xs text-zinc-500">No automatic snapshots yet.</p>
      ) : (
        <ul className="mt-2 space-y-1 text-xs" aria-label="Automatic snapshots">
          {snapshots.map((snapshot) => (
            <li key={snapshot.key} className="flex items-center gap-3" data-snapshot={snapshot.key}>
              <span>{localTime(snapshot.exportedAt)}</span>
              <span className="text-zinc-500">{formatBytes(snapshot.approxBytes)}</span>
              <button type="button" className={BUTTON} disabled={busy} onClick={() => setAsking(snapshot.key)}>
                Restore
              </button>
            </li>
          ))}
        </ul>
      )}
      {asking && (
        <div className="mt-2 rounded border border-amber-700 p-2 text-xs" role="alertdialog">
          <p>{RESTORE_QUESTION}</p>
          <div className="mt-2 flex gap-2">
            <button type="button" className={BUTTON} onClick={() => void restore(asking)}>
              Restore snapshot
            </button>
            <button type="button" className={BUTTON} onClick={() => setAsking(null)}>
              Cancel
            </button>
          </div>
        </div>
      )}
      {answer && <RestoreAnswerLines answer={answer} />}
    </section>
  );
}
