// The small state object a compute workspace keeps between runs, one IndexedDB database per
// workspace. What is stored is read back as JSON only: anything else (a value another version
// wrote, a cycle, a broken database) loads as an empty object, never as a failure.

import { isStateObject, type ComputeState } from "./webComputeSandbox";

export const COMPUTE_DB_PREFIX = "corvanthe_halyx_compute_";
export const COMPUTE_DB_VERSION = 1;
export const COMPUTE_STORE_NAME = "state";
export const COMPUTE_STATE_KEY = "root";

export interface ComputeStateStore {
  /** The saved state, or an empty object when there is none or it cannot be read. */
  load(environmentId: string): Promise<ComputeState>;
  save(environmentId: string, state: ComputeState): Promise<void>;
  /** Deletes the workspace's database; a blocked or failed deletion is ignored. */
  remove(environmentId: string): Promise<void>;
}

export const computeDatabaseName = (environmentId: string) => COMPUTE_DB_PREFIX + environmentId;

function settled<T>(request: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error ?? new Error("IndexedDB request failed"));
  });
}

function finished(transaction: IDBTransaction): Promise<void> {
  return new Promise((resolve, reject) => {
    transaction.oncomplete = () => resolve();
    transaction.onabort = () => reject(transaction.error ?? new Error("IndexedDB transaction aborted"));
    transaction.onerror = () => reject(transaction.error ?? new Error("IndexedDB transaction failed"));
  });
}

/** A JSON copy of a stored value when it is a state object, else null. */
function asJsonState(value: unknown): ComputeState | null {
  if (!isStateObject(value)) return null;
  try {
    const copy: unknown = JSON.parse(JSON.stringify(value));
    return isStateObject(copy) ? copy : null;
  } catch {
    return null;
  }
}

export class IndexedDbComputeStateStore implements ComputeStateStore {
  /** `factory` answers the page's IndexedDB, or undefined where there is none. */
  constructor(private readonly factory: () => IDBFactory | undefined) {}

  private open(environmentId: string): Promise<IDBDatabase> {
    const factory = this.factory();
    if (!factory) return Promise.reject(new Error("indexedDB is not available in this runtime"));
    const request = factory.open(computeDatabaseName(environmentId), COMPUTE_DB_VERSION);
    request.onupgradeneeded = () => {
      if (!request.result.objectStoreNames.contains(COMPUTE_STORE_NAME))
        request.result.createObjectStore(COMPUTE_STORE_NAME);
    };
    return settled(request);
  }

  /** Runs `use` on the state store of an open database, closed afterwards so deletion is never blocked by us. */
  private async withStore<T>(
    environmentId: string,
    mode: IDBTransactionMode,
    use: (store: IDBObjectStore) => Promise<T>,
  ): Promise<T> {
    const database = await this.open(environmentId);
    try {
      const transaction = database.transaction(COMPUTE_STORE_NAME, mode);
      const [value] = await Promise.all([use(transaction.objectStore(COMPUTE_STORE_NAME)), finished(transaction)]);
      return value;
    } finally {
      database.close();
    }
  }

  async load(environmentId: string): Promise<ComputeState> {
    try {
      const stored = await this.withStore(environmentId, "readonly", (store) =>
        settled<unknown>(store.get(COMPUTE_STATE_KEY)),
      );
      return asJsonState(stored) ?? {};
    } catch {
      return {};
    }
  }

  async save(environmentId: string, state: ComputeState): Promise<void> {
    await this.withStore(environmentId, "readwrite", (store) => settled(store.put(state, COMPUTE_STATE_KEY)));
  }

  async remove(environmentId: string): Promise<void> {
    const factory = this.factory();
    if (!factory) return;
    await new Promise<void>((resolve) => {
      try {
        const request = factory.deleteDatabase(computeDatabaseName(environmentId));
        request.onsuccess = () => resolve();
        request.onerror = () => resolve();
        request.onblocked = () => resolve();
      } catch {
        resolve();
      }
    });
  }
}
