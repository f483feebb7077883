import { IDBFactory } from "fake-indexeddb";
import { describe, expect, it } from "vitest";
import {
  COMPUTE_DB_VERSION,
  COMPUTE_STATE_KEY,
  COMPUTE_STORE_NAME,
  IndexedDbComputeStateStore,
  computeDatabaseName,
} from "./webComputeState";

/** Writes `value` under the state key the way another writer (or an older version) might have. */
async function storeRaw(factory: IDBFactory, id: string, value: unknown, version = COMPUTE_DB_VERSION) {
  await new Promise<void>((resolve, reject) => {
    const request = factory.open(computeDatabaseName(id), version);
    request.onupgradeneeded = () => request.result.createObjectStore(COMPUTE_STORE_NAME);
    request.onerror = () => reject(request.error);
    request.onsuccess = () => {
      const database = request.result;
      const transaction = database.transaction(COMPUTE_STORE_NAME, "readwrite");
      transaction.objectStore(COMPUTE_STORE_NAME).put(value, COMPUTE_STATE_KEY);
      transaction.oncomplete = () => {
        database.close();
        resolve();
      };
    };
  });
}

async function databaseNames(factory: IDBFactory): Promise<string[]> {
  return (await factory.databases()).map((entry) => entry.name ?? "");
}

describe("the compute state store on IndexedDB", () => {
  it("keeps one database per workspace, and reads back what it saved", async () => {
    const factory = new IDBFactory();
    const store = new IndexedDbComputeStateStore(() => factory);
    expect(await store.load("env_a")).toEqual({});
    await store.save("env_a", { count: 1, nested: { list: [1, "two"] } });
    await store.save("env_b", { count: 9 });
    expect(await store.load("env_a")).toEqual({ count: 1, nested: { list: [1, "two"] } });
    expect(await databaseNames(factory)).toEqual(
      expect.arrayContaining(["corvanthe_halyx_compute_env_a", "corvanthe_halyx_compute_env_b"]),
    );
  });

  it("deletes a workspace's database and nothing else", async () => {
    const factory = new IDBFactory();
    const store = new IndexedDbComputeStateStore(() => factory);
    await store.save("env_a", { count: 1 });
    await store.save("env_b", { count: 2 });
    await store.remove("env_a");
    expect(await databaseNames(factory)).toEqual(["corvanthe_halyx_compute_env_b"]);
    expect(await store.load("env_a")).toEqual({});
    expect(await store.load("env_b")).toEqual({ count: 2 });
  });

  it.each([
    ["a list", [1, 2]],
    ["a text", "state"],
    ["null", null],
    [
      "a cycle",
      (() => {
        const cyclic: Record<string, unknown> = {};
        cyclic.self = cyclic;
        return cyclic;
      })(),
    ],
  ])("loads %s stored under the key as an empty object", async (_name, value) => {
    const factory = new IDBFactory();
    await storeRaw(factory, "env_a", value);
    expect(await new IndexedDbComputeStateStore(() => factory).load("env_a")).toEqual({});
  });

  it("loads values JSON cannot hold as JSON would", async () => {
    const factory = new IDBFactory();
    await storeRaw(factory, "env_a", { when: new Date(0), gone: undefined, kept: 1 });
    expect(await new IndexedDbComputeStateStore(() => factory).load("env_a")).toEqual({
      when: "1970-01-01T00:00:00.000Z",
      kept: 1,
    });
  });

  it("reads a database of a newer version as empty and fails to save into it", async () => {
    const factory = new IDBFactory();
    await storeRaw(factory, "env_a", { count: 1 }, 5);
    const store = new IndexedDbComputeStateStore(() => factory);
    expect(await store.load("env_a")).toEqual({});
    await expect(store.save("env_a", { count: 2 })).rejects.toBeTruthy();
  });

  it("answers empty without IndexedDB and refuses to save", async () => {
    const store = new IndexedDbComputeStateStore(() => undefined);
    expect(await store.load("env_a")).toEqual({});
    await expect(store.save("env_a", {})).rejects.toThrow("indexedDB is not available in this runtime");
    await expect(store.remove("env_a")).resolves.toBeUndefined();
  });

  it("ignores a deletion another open connection blocks", async () => {
    const factory = new IDBFactory();
    const store = new IndexedDbComputeStateStore(() => factory);
    await store.save("env_a", { count: 1 });
    const holder = await new Promise<IDBDatabase>((resolve) => {
      const request = factory.open(computeDatabaseName("env_a"), COMPUTE_DB_VERSION);
      request.onsuccess = () => resolve(request.result);
    });
    await expect(store.remove("env_a")).resolves.toBeUndefined();
    holder.close();
  });
});
