// A list of the user's records under one local-storage key, read by type: the entries the reader
// leaves out are kept as stored and written back with every change (see unreadEntries.ts).

import { type StorageSource, readStoredJson, writeStoredJson } from "./storedJson";
import { type UnreadEntry, readRecords, splitStoredList, withUnread } from "./unreadEntries";

export class StoredUserList<T> {
  /** Null until the stored list has been read: a write first learns what it must keep. */
  private unread: UnreadEntry[] | null = null;

  constructor(
    private readonly storage: StorageSource,
    private readonly key: string,
    private readonly readRecord: (stored: unknown) => T | null | undefined,
  ) {}

  /** The records read from storage; the entries left out are remembered for the writes. */
  read(): T[] {
    const split = splitStoredList(readStoredJson(this.storage, this.key), this.readRecord);
    this.unread = split.unread;
    return readRecords(split);
  }

  write(records: readonly T[]): void {
    if (this.unread === null) this.read();
    writeStoredJson(this.storage, this.key, withUnread(records, this.unread ?? []));
  }

  /** For the user's clear of the whole store: the kept entries go with the rest at the next write. */
  forgetUnread(): void {
    this.unread = [];
  }
}
