// The stored value each record of a library was read from, so a record unchanged since its load is
// written back exactly as it was stored: a load never rewrites what it read. For the libraries kept
// both in local storage and in a store file (recordings, skills).

import { nestedWithin } from "./readByType";
import { type SplitList, readRecords } from "./unreadEntries";

/** Which copies of a library a change is written to. */
export interface Reach {
  local: boolean;
  file: boolean;
}
export const EVERYWHERE: Reach = { local: true, file: true };

export class StoredForms<T extends object> {
  private readonly forms = new WeakMap<T, unknown>();

  /** The records of a split list, each remembered beside the value it was read from. */
  remember(split: SplitList<T>): T[] {
    // A stored value nested past what the page can copy could never be written back: the read one is.
    for (const { record, stored } of split.read) if (nestedWithin(stored)) this.forms.set(record, stored);
    return readRecords(split);
  }

  /** For a record a caller may have changed in place: it is written as it now is. */
  forget(record: T): void {
    this.forms.delete(record);
  }

  /** The list as it is persisted: each record unchanged since its load as it was stored. */
  persisted(list: readonly T[]): unknown[] {
    return list.map((record) => (this.forms.has(record) ? this.forms.get(record) : record));
  }

  /** Whether `next` holds other records, or other stored forms of them, than `before`. */
  changes(before: readonly T[], next: readonly T[], idOf: (record: T) => string): boolean {
    const text = (record: T) => JSON.stringify(this.persisted([record])[0]);
    const held = new Map(before.map((record) => [idOf(record), text(record)]));
    return next.length !== held.size || next.some((record) => held.get(idOf(record)) !== text(record));
  }
}
