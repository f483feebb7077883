import { IDBFactory } from "fake-indexeddb";
import { describe, expect, it } from "vitest";

import { createTailorNative } from "../native/tailorNative";
import { CORPUS_DB_NAME, CORPUS_DB_STORE, createCorpusStore } from "./corpusStore";

const browserNative = () =>
  createTailorNative({
    isShell: () => false,
    invoke: async () => {
      throw new Error("not in the shell");
    },
    listen: async () => () => undefined,
    open: async () => undefined,
  });

async function seed(factory: IDBFactory, entries: [string, unknown][]) {
  const request = factory.open(CORPUS_DB_NAME, 1);
  request.onupgradeneeded = () => request.result.createObjectStore(CORPUS_DB_STORE);
  const db = await new Promise<IDBDatabase>((resolve) => (request.onsuccess = () => resolve(request.result)));
  const tx = db.transaction(CORPUS_DB_STORE, "readwrite");
  for (const [key, value] of entries) tx.objectStore(CORPUS_DB_STORE).put(value, key);
  await new Promise((resolve) => (tx.oncomplete = resolve));
  db.close();
}

describe("the browser corpus", () => {
  it("mirrors writes, deletes and purges into IndexedDB so the next page finds them", async () => {
    const factory = new IDBFactory();
    const first = createCorpusStore({ native: browserNative(), indexedDb: () => factory });
    await first.write("doc_a.txt", "alpha");
    await first.write("doc_b.txt", "beta!");
    await first.write("doc_c.txt", "gamma");
    expect(await first.delete("doc_c.txt")).toBe(1);
    expect(await first.delete("doc_c.txt")).toBe(0);

    const second = createCorpusStore({ native: browserNative(), indexedDb: () => factory });
    expect(await second.read("doc_a.txt")).toBe("alpha");
    expect(await second.read("doc_c.txt")).toBeNull();
    expect(await second.stats()).toEqual({ files: 2, bytes: 10, location: "browser IndexedDB (dev mode)" });
    expect(await second.delete()).toBe(2);

    const third = createCorpusStore({ native: browserNative(), indexedDb: () => factory });
    expect(await third.stats()).toEqual({ files: 0, bytes: 0, location: "browser IndexedDB (dev mode)" });
  });

  it("loads text values once, skipping others, without overwriting what is already in memory", async () => {
    const factory = new IDBFactory();
    await seed(factory, [
      ["doc_text.txt", "kept"],
      ["doc_number.txt", 42],
      ["doc_object.txt", { text: "x" }],
    ]);
    const store = createCorpusStore({ native: browserNative(), indexedDb: () => factory });
    expect(await store.read("doc_text.txt")).toBe("kept");
    expect(await store.read("doc_number.txt")).toBeNull();
    expect((await store.stats()).files).toBe(1);
  });

  it("is a plain memory map when the page has no IndexedDB", async () => {
    const store = createCorpusStore({ native: browserNative(), indexedDb: () => undefined });
    await store.write("k", "abc");
    expect(await store.read("k")).toBe("abc");
    expect(await store.stats()).toEqual({ files: 1, bytes: 3, location: "memory" });
  });

  it("keeps working in memory when the database cannot be opened", async () => {
    const broken = {
      open: () => {
        throw new Error("blocked");
      },
    } as unknown as IDBFactory;
    const store = createCorpusStore({ native: browserNative(), indexedDb: () => broken });
    await store.write("k", "abcd");
    expect(await store.read("k")).toBe("abcd");
    expect(await store.stats()).toEqual({ files: 1, bytes: 4, location: "memory" });
  });
});

describe("the native corpus", () => {
  it("goes through the corpus commands, with the fallback stats when they fail", async () => {
    const calls: string[] = [];
    const native = createTailorNative({
      isShell: () => true,
      invoke: async (cmd) => {
        calls.push(cmd);
        if (cmd === "tailor_corpus_stats") throw new Error("app data dir: none");
        if (cmd === "tailor_corpus_read") return "text";
        if (cmd === "tailor_corpus_delete") return 3;
        return null;
      },
      listen: async () => () => undefined,
      open: async () => undefined,
    });
    const store = createCorpusStore({ native, indexedDb: () => new IDBFactory() });
    await store.write("k", "v");
    expect(await store.read("k")).toBe("text");
    expect(await store.delete()).toBe(3);
    expect(await store.stats()).toEqual({ files: 0, bytes: 0, location: "app-data/tailor" });
    expect(calls).toEqual(["tailor_corpus_write", "tailor_corpus_read", "tailor_corpus_delete", "tailor_corpus_stats"]);
  });
});
