// Where the extracted texts live: inside the desktop shell the native corpus folder; outside it a
// memory map mirrored into IndexedDB (when the page has it), so a browser session keeps its corpus.

import type { CorpusStats, TailorNative } from "../native/tailorNative";

export const CORPUS_DB_NAME = "corvanthe_halyx_tailor_corpus";
export const CORPUS_DB_VERSION = 1;
export const CORPUS_DB_STORE = "corpus";
export const BROWSER_CORPUS_LOCATION = "browser IndexedDB (dev mode)";
export const MEMORY_CORPUS_LOCATION = "memory";
export const NATIVE_CORPUS_FALLBACK_LOCATION = "app-data/tailor";

export const docTextKey = (documentId: string) => `doc_${documentId}.txt`;

export interface CorpusStore {
  write(key: string, contents: string): Promise<void>;
  read(key: string): Promise<string | null>;
  /** Removes one key, or every key when none is given; answers how many went. */
  delete(key?: string): Promise<number>;
  stats(): Promise<CorpusStats>;
}

function nativeCorpus(native: TailorNative): CorpusStore {
  return {
    write: (key, contents) => native.corpusWrite(key, contents),
    read: (key) => native.corpusRead(key),
    delete: (key) => native.corpusDelete(key),
    stats: async () =>
      (await native.corpusStats()) ?? { files: 0, bytes: 0, location: NATIVE_CORPUS_FALLBACK_LOCATION },
  };
}

const asPromise = <T>(request: IDBRequest<T>) =>
  new Promise<T>((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });

function openDatabase(factory: IDBFactory): Promise<IDBDatabase> {
  const request = factory.open(CORPUS_DB_NAME, CORPUS_DB_VERSION);
  request.onupgradeneeded = () => {
    if (!request.result.objectStoreNames.contains(CORPUS_DB_STORE)) request.result.createObjectStore(CORPUS_DB_STORE);
  };
  return asPromise(request);
}

type Change = (store: IDBObjectStore) => IDBRequest;

/** The memory map, loaded once from the database before its first operation; database failures are passed over. */
function memoryCorpus(factory: (() => IDBFactory | undefined) | undefined): CorpusStore {
  const map = new Map<string, string>();
  let database: Promise<IDBDatabase | null> | null = null;
  let loaded: Promise<void> | null = null;

  const db = () =>
    (database ??= (async () => {
      const idb = factory?.();
      if (!idb) return null;
      try {
        return await openDatabase(idb);
      } catch {
        return null;
      }
    })());

  const load = () =>
    (loaded ??= (async () => {
      const opened = await db();
      if (!opened) return;
      try {
        const store = opened.transaction(CORPUS_DB_STORE, "readonly").objectStore(CORPUS_DB_STORE);
        const [keys, values] = await Promise.all([asPromise(store.getAllKeys()), asPromise(store.getAll())]);
        keys.forEach((key, index) => {
          const value = values[index];
          if (typeof key === "string" && typeof value === "string" && !map.has(key)) map.set(key, value);
        });
      } catch {
        // an unreadable database leaves the memory map as it is
      }
    })());

  const mirror = async (change: Change) => {
    const opened = await db();
    if (!opened) return;
    try {
      const transaction = opened.transaction(CORPUS_DB_STORE, "readwrite");
      change(transaction.objectStore(CORPUS_DB_STORE));
      await new Promise<void>((resolve, reject) => {
        transaction.oncomplete = () => resolve();
        transaction.onerror = () => reject(transaction.error);
        transaction.onabort = () => reject(transaction.error);
      });
    } catch {
      // the memory map stays the truth for this page
    }
  };

  return {
    write: async (key, contents) => {
      await load();
      map.set(key, contents);
      await mirror((store) => store.put(contents, key));
    },
    read: async (key) => {
      await load();
      return map.get(key) ?? null;
    },
    delete: async (key) => {
      await load();
      if (key === undefined) {
        const count = map.size;
        map.clear();
        await mirror((store) => store.clear());
        return count;
      }
      const removed = map.delete(key) ? 1 : 0;
      await mirror((store) => store.delete(key));
      return removed;
    },
    stats: async () => {
      await load();
      let bytes = 0;
      for (const value of map.values()) bytes += value.length;
      const location = (await db()) ? BROWSER_CORPUS_LOCATION : MEMORY_CORPUS_LOCATION;
      return { files: map.size, bytes, location };
    },
  };
}

export interface CorpusStoreDeps {
  native: TailorNative;
  /** The page's IndexedDB, when it has one. */
  indexedDb?: () => IDBFactory | undefined;
}

/** The corpus, chosen on first use: the native one inside the shell, else the mirrored memory map. */
export function createCorpusStore({ native, indexedDb }: CorpusStoreDeps): CorpusStore {
  let chosen: CorpusStore | null = null;
  const store = () => (chosen ??= native.isAvailable() ? nativeCorpus(native) : memoryCorpus(indexedDb));
  return {
    write: (key, contents) => store().write(key, contents),
    read: (key) => store().read(key),
    delete: (key) => store().delete(key),
    stats: () => store().stats(),
  };
}
