// The entries of a stored list of the user's records that its reader leaves out (a newer version's
// record, one edited by hand), kept exactly as stored: every write of the list puts them back at
// their places, so the app's own changes never delete what it could not read. They are never shown
// and never count against a cap.
//
// A kept entry is matched by nothing the user does to the records read: its id is as unread as the
// rest of it (often the id is what made it unreadable), so a delete or a save of a record with the
// same id leaves it as it stands, and a read record never takes its place or is taken for it. Only
// the user's clearing of the whole store forgets them: a clear promises that nothing stays behind.
// One exception: an entry nested past what the page can copy is not kept, since every later write
// of its list would fail on it and lose the user's saves instead.

import { nestedWithin } from "./readByType";

export interface UnreadEntry {
  /** Where the entry stood in the stored list. */
  place: number;
  stored: unknown;
}
export type UnreadEntries = readonly UnreadEntry[];

export interface SplitList<T> {
  /** Each record read, beside the stored value it was read from. */
  read: { record: T; stored: unknown }[];
  unread: UnreadEntry[];
}

/**
 * A stored list as the records `read` makes whole and the entries it leaves out (those the page can
 * copy); a reader that throws (a member too deep to copy) leaves its entry out. Anything but a list
 * reads as empty.
 */
export function splitStoredList<T>(value: unknown, read: (stored: unknown) => T | null | undefined): SplitList<T> {
  const split: SplitList<T> = { read: [], unread: [] };
  if (!Array.isArray(value)) return split;
  value.forEach((stored: unknown, place) => {
    let record: T | null | undefined;
    try {
      record = read(stored);
    } catch {
      record = undefined;
    }
    if (record !== null && record !== undefined) split.read.push({ record, stored });
    else if (nestedWithin(stored)) split.unread.push({ place, stored });
  });
  return split;
}

/** The records of a split list, without their stored values. */
export const readRecords = <T>(split: SplitList<T>): T[] => split.read.map((entry) => entry.record);

/**
 * The list to store: the records written, with each kept entry back at its place (after the end
 * when the list is shorter now). A list written unchanged comes back exactly as it was stored.
 */
export function withUnread<T>(written: readonly T[], unread: UnreadEntries): (T | unknown)[] {
  if (unread.length === 0) return [...written];
  const list: unknown[] = [...written];
  for (const entry of [...unread].sort((a, b) => a.place - b.place))
    list.splice(Math.min(entry.place, list.length), 0, entry.stored);
  return list;
}
