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
