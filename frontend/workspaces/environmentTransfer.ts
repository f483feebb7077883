// A file of Private Workspaces: the export (every workspace stopped, without its browser's pid)
// and the merge of an imported file into the list.

import { type EnvironmentRecord, cloneRecord, markStopped, recordFromStored } from "./environmentRecord";
import { readImportedList } from "../common/importedList";

export const EXPORT_SCHEMA = "corvanthe-environments-export-v1";

export type ImportResult = { ok: true; count: number; skipped: number } | { ok: false; error: string };

export function exportEnvironments(records: readonly EnvironmentRecord[], now: number): string {
  const environments = records.map((record) => {
    const copy = cloneRecord(record);
    markStopped(copy);
    delete copy.browserPid;
    return copy;
  });
  return JSON.stringify({ schema: EXPORT_SCHEMA, exportedAt: now, environments }, null, 2);
}

/**
 * The list with a file's workspaces merged in, every one stopped. Grants never come from a file
 * (a crafted one could pre-approve host writes), and local workspaces are never dropped: new ones
 * fill free slots only. A port another workspace holds is not taken over.
 */
export function mergeImported(
  text: string,
  current: readonly EnvironmentRecord[],
  maxRecords: number,
): { ok: true; records: EnvironmentRecord[]; count: number; skipped: number } | { ok: false; error: string } {
  const read = readImportedList(text, "environments");
  if (!read.ok) return read;
  const list = read.list;
  const imported = list.map(recordFromStored).filter((record): record is EnvironmentRecord => record !== null);
  if (imported.length === 0) return { ok: false, error: "No valid Private Workspaces in file" };
  const merged = current.map(cloneRecord);
  let count = 0;
  let skipped = 0;
  for (const incoming of imported) {
    const index = merged.findIndex((record) => record.environmentId === incoming.environmentId);
    const existing = index >= 0 ? merged[index] : undefined;
    if (!existing && merged.length >= maxRecords) {
      skipped += 1;
      continue;
    }
    const portTaken =
      incoming.cdpPort !== undefined &&
      merged.some((record) => record.environmentId !== incoming.environmentId && record.cdpPort === incoming.cdpPort);
    const port = incoming.cdpPort !== undefined && !portTaken ? incoming.cdpPort : existing?.cdpPort;
    const newerLocally = existing !== undefined && Date.parse(existing.updatedAt) > Date.parse(incoming.updatedAt);
    const stored: EnvironmentRecord = {
      ...incoming,
      bridgePolicy: {
        default: newerLocally ? existing.bridgePolicy.default : incoming.bridgePolicy.default,
        grants: existing ? existing.bridgePolicy.grants : [],
      },
    };
    markStopped(stored);
    delete stored.browserPid;
    delete stored.cdpPort;
    if (port !== undefined) stored.cdpPort = port;
    if (existing) merged[index] = stored;
    else merged.push(stored);
    count += 1;
  }
  return { ok: true, records: merged, count, skipped };
}
