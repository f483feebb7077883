// The error line a workspace card shows, which the panel's notice line and the card's recent
// activity leave to it rather than saying it again.

import type { EnvironmentRecord } from "../environmentRecord";

/** The card's error line: its last error while it is in error. */
export function cardError(record: Pick<EnvironmentRecord, "state" | "lastError">): string | undefined {
  return record.state === "error" && record.lastError ? record.lastError : undefined;
}

/** Whether the card of `id` shows `text` as its error line. */
export function cardShowsError(records: readonly EnvironmentRecord[], id: string, text: string): boolean {
  const record = records.find((r) => r.environmentId === id);
  return record !== undefined && cardError(record) === text;
}
