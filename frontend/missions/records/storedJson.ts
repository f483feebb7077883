// Reading and writing one small JSON record in local storage, where an unreadable record reads as
// nothing and a refused write is ignored.

export type StorageSource = () => Pick<Storage, "getItem" | "setItem"> | undefined;

export function readStoredJson(storage: StorageSource, key: string): unknown {
  try {
    const text = storage()?.getItem(key);
    return text === null || text === undefined ? undefined : (JSON.parse(text) as unknown);
  } catch {
    return undefined;
  }
}

export function writeStoredJson(storage: StorageSource, key: string, value: unknown): void {
  try {
    storage()?.setItem(key, JSON.stringify(value));
  } catch {
    // A full or refused storage keeps the old record.
  }
}

/** A stored list read item by item: an item the reader refuses is dropped, anything else reads as empty. */
export function readStoredList<T>(storage: StorageSource, key: string, read: (value: unknown) => T | undefined): T[] {
  const stored = readStoredJson(storage, key);
  if (!Array.isArray(stored)) return [];
  return stored.map(read).filter((item): item is T => item !== undefined);
}
