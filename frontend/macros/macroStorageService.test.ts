import { describe, expect, it, vi } from "vitest";
import type { StoreHandle, StoreLoadOptions } from "../shell/native";
import { MemoryStorage } from "../testing/fakeNative";
import { HOSTILE_RECORDINGS, NOT_A_RECORDING } from "../testing/hostileRecordings";
import { readImportText, readWholeList } from "./macroImportRead";
import { type MacroRecording, MACRO_LIBRARY_CAP, keepNewest, mergeRecordings } from "./macroRecording";
import {
  MACRO_LEGACY_STORAGE_KEY,
  MACRO_STORAGE_KEY,
  MACRO_STORE_FILE,
  MacroStorageService,
} from "./macroStorageService";

function recording(id: string, createdAt: number, extra: Partial<MacroRecording> = {}): MacroRecording {
  return {
    schemaVersion: 5,
    recordingId: id,
    displayName: `Rec ${id}`,
    createdAt,
    defaultDelayMs: 400,
    windows: [],
    steps: [],
    source: "unknown",
    ...extra,
  };
}

function stepWithThumb(seq: number, ref: string) {
  return {
    seq,
    tOffsetMs: 0,
    action: "click" as const,
    recordedWindowId: "native_1",
    params: { type: "click", relX: 0.5, relY: 0.5 },
    stepOrigin: "os" as const,
    thumbnailRef: ref,
  };
}

class FakeStore implements StoreHandle {
  readonly path = MACRO_STORE_FILE;
  readonly values = new Map<string, unknown>();
  failSet = false;
  failGet = false;
  async get<T>(key: string): Promise<T | undefined> {
    if (this.failGet) throw new Error("unreadable");
    return structuredClone(this.values.get(key)) as T | undefined;
  }
  async set(key: string, value: unknown): Promise<void> {
    if (this.failSet) throw new Error("disk full");
    this.values.set(key, structuredClone(value));
  }
  async has(key: string) {
    return this.values.has(key);
  }
  async delete(key: string) {
    return this.values.delete(key);
  }
  async keys() {
    return [...this.values.keys()];
  }
  async save() {}
  async reload() {}
}

function setup(options: { shell?: boolean; thumbnails?: Record<string, string | null> } = {}) {
  const storage = new MemoryStorage();
  const store = new FakeStore();
  const opens: { path: string; options: StoreLoadOptions }[] = [];
  const deleted: string[] = [];
  const make = () =>
    new MacroStorageService({
      storage: () => storage,
      isShell: () => options.shell ?? true,
      openStore: async (path, storeOptions) => {
        opens.push({ path, options: storeOptions });
        return store;
      },
      media: {
        loadThumbnailDataUrl: vi.fn(async (ref: string) => {
          const url = options.thumbnails?.[ref];
          if (url === undefined) throw new Error("gone");
          return url;
        }),
        deleteMediaForRecording: (id) => void deleted.push(id),
      },
      clock: { now: () => 1_700_000_000_000 },
    });
  return { storage, store, opens, deleted, make, service: make() };
}

const ids = (list: MacroRecording[]) => list.map((entry) => entry.recordingId);

describe("reading the library", () => {
  it("reads the legacy list only while the current key is absent, copies it over, and never writes it", () => {
    const { storage, make } = setup();
    const future = { schemaVersion: 7, recordingId: "future" };
    const legacyText = JSON.stringify([recording("old", 1), future]);
    storage.setItem(MACRO_LEGACY_STORAGE_KEY, legacyText);
    const first = make();
    expect(ids(first.loadAll())).toEqual(["old"]);
    // The copy holds the entry this version cannot read too, as it was stored.
    expect(JSON.parse(storage.getItem(MACRO_STORAGE_KEY)!)).toEqual(JSON.parse(legacyText));
    first.deleteRecording("old");
    expect(JSON.parse(storage.getItem(MACRO_STORAGE_KEY)!)).toEqual([future]);
    expect(storage.getItem(MACRO_LEGACY_STORAGE_KEY)).toBe(legacyText);
    // A later start finds the current key, now empty: the deleted recording stays deleted.
    expect(make().loadAll()).toEqual([]);
  });

  it("keeps a deleted recording deleted through hydration while the legacy list still holds it", async () => {
    const { storage, make } = setup();
    storage.setItem(MACRO_STORAGE_KEY, JSON.stringify([recording("a", 2)]));
    storage.setItem(MACRO_LEGACY_STORAGE_KEY, JSON.stringify([recording("gone", 1)]));
    const service = make();
    await service.hydrateFromStoreFile();
    expect(ids(service.loadAll())).toEqual(["a"]);
  });

  it.each([
    ["text that is no JSON", "{oops"],
    ["an object", '{"recordings": []}'],
    ["invalid entries", JSON.stringify([{ recordingId: "x" }, { schemaVersion: 2, recordingId: 3 }, null])],
  ])("reads %s as empty", (_name, text) => {
    const { storage, make } = setup();
    storage.setItem(MACRO_STORAGE_KEY, text);
    expect(make().loadAll()).toEqual([]);
  });

  it("makes the members readers rely on sound and keeps the rest", () => {
    const { storage, make } = setup();
    const stored = { schemaVersion: 3, recordingId: "x", steps: [{ seq: 1 }, "junk"], windows: {}, extra: "kept" };
    storage.setItem(MACRO_STORAGE_KEY, JSON.stringify([stored]));
    expect(make().loadAll()[0]).toEqual({
      schemaVersion: 3,
      recordingId: "x",
      displayName: "Untitled recording",
      createdAt: 0,
      defaultDelayMs: 400,
      windows: [],
      steps: [],
      source: "unknown",
      extra: "kept",
    });
  });

  it("answers newest first and keeps the in-memory library when the writes fail", async () => {
    const { storage, store, service } = setup();
    storage.failWrites = true;
    store.failSet = true;
    service.saveRecording(recording("a", 1));
    service.saveRecording(recording("b", 3));
    service.upsertRecording(recording("a", 2, { displayName: "renamed" }));
    await service.whenWritten();
    expect(ids(service.loadAll())).toEqual(["b", "a"]);
    expect(service.loadAll()[1].displayName).toBe("renamed");
  });
});

describe("the cap", () => {
  it("drops the oldest when a save goes beyond 50", () => {
    const { service } = setup();
    for (let i = 0; i < 50; i++) service.saveRecording(recording(`r${i}`, 100 + i));
    service.saveRecording(recording("new", 1_000));
    const list = service.loadAll();
    expect(list).toHaveLength(50);
    expect(ids(list)).not.toContain("r0");
    expect(list[0].recordingId).toBe("new");
  });
});

describe("import", () => {
  it.each([
    ["no JSON", "not json", { ok: false, error: "Invalid JSON" }],
    ["no list", '{"recordings": {}}', { ok: false, error: "Expected an array of recordings or { recordings: [...] }" }],
    ["a number", "5", { ok: false, error: "Expected an array of recordings or { recordings: [...] }" }],
    [
      "nothing valid",
      '[{"schemaVersion": 7, "recordingId": "x"}]',
      { ok: false, error: "No valid macro recordings in file" },
    ],
  ])("refuses %s and stores nothing", (_name, text, answer) => {
    const { service, storage } = setup();
    expect(service.importRecordings(text)).toEqual(answer);
    expect(storage.getItem(MACRO_STORAGE_KEY)).toBeNull();
    expect(service.loadAll()).toEqual([]);
  });

  it("counts the valid recordings of a file, replacing stored ones with the same id", () => {
    const { service } = setup();
    service.saveRecording(recording("same", 1, { displayName: "before" }));
    const file = { recordings: [recording("same", 1, { displayName: "after" }), { recordingId: "bad" }] };
    expect(service.importRecordings(JSON.stringify(file))).toEqual({
      ok: true,
      count: 1,
      droppedSteps: 0,
      droppedRecordings: 1,
    });
    expect(service.loadAll().map((entry) => entry.displayName)).toEqual(["after"]);
    expect(service.importRecordings(JSON.stringify([recording("other", 5)]))).toMatchObject({ ok: true, count: 1 });
    expect(ids(service.loadAll())).toEqual(["other", "same"]);
  });

  // Only the recordings the library can keep cross from the reader, with every id read: the
  // library after an import is the one the whole file merged in would leave.
  it("leaves the library a merge of the whole file would, for generated libraries and files", () => {
    const seed = Number(process.env.MACRO_IMPORT_SEED ?? Date.now() % 100_000);
    console.info(`library import seed ${seed} (MACRO_IMPORT_SEED to repeat)`);
    let state = seed;
    const next = (n: number) => {
      state = (state * 1_103_515_245 + 12_345) % 2_147_483_648;
      return state % n;
    };
    for (let round = 0; round < 40; round++) {
      const { service } = setup({ shell: false });
      const before = Array.from({ length: next(60) }, (_, i) =>
        recording(`id${next(90)}`, next(200), { displayName: `old ${i}` }),
      );
      for (const entry of before) service.saveRecording(entry);
      const current = service.loadAll();
      const file = Array.from({ length: next(150) }, (_, i) =>
        recording(`id${next(90)}`, next(200), { displayName: `new ${i}` }),
      );
      const read = readImportText(JSON.stringify(file));
      service.importRead(read);
      const whole = keepNewest(mergeRecordings(current, readWholeList(file).recordings));
      expect(
        service
          .loadAll()
          .map((e) => [e.recordingId, e.displayName])
          .sort(),
      ).toEqual(whole.map((e) => [e.recordingId, e.displayName]).sort());
      expect(read.ok && read.recordings.length).toBeLessThanOrEqual(MACRO_LIBRARY_CAP);
    }
  });

  it("drops a stored recording that the file replaces with a copy too old to stay", () => {
    const { service } = setup({ shell: false });
    service.saveRecording(recording("same", 5000));
    const file = [
      recording("same", 1),
      ...Array.from({ length: MACRO_LIBRARY_CAP }, (_, i) => recording(`n${i}`, 6000 + i)),
    ];
    expect(service.importRecordings(JSON.stringify(file))).toMatchObject({ ok: true, count: MACRO_LIBRARY_CAP + 1 });
    expect(ids(service.loadAll())).not.toContain("same");
  });
});

describe("export", () => {
  it("writes the v2 text with two-space indentation", () => {
    const { service } = setup();
    service.saveRecording(recording("a", 7));
    expect(service.exportJson()).toBe(`{
  "schema": "corvanthe-macro-export-v2",
  "exportedAt": 1700000000000,
  "recordings": [
    {
      "schemaVersion": 5,
      "recordingId": "a",
      "displayName": "Rec a",
      "createdAt": 7,
      "defaultDelayMs": 400,
      "windows": [],
      "steps": [],
      "source": "unknown"
    }
  ]
}`);
  });

  it("embeds the thumbnails that load in the v3 text and leaves out the one that fails", async () => {
    const { service } = setup({ thumbnails: { "media://a/1": "data:image/jpeg;base64,QUJD" } });
    service.saveRecording(
      recording("a", 7, { steps: [stepWithThumb(1, "media://a/1"), stepWithThumb(2, "media://a/2")] }),
    );
    const exported = JSON.parse(await service.exportJsonWithMedia());
    expect(exported.schema).toBe("corvanthe-macro-export-v3");
    expect(exported.media).toEqual({ "media://a/1": "data:image/jpeg;base64,QUJD" });
  });

  it("has no media member when no thumbnail loads", async () => {
    const { service } = setup({ thumbnails: { "media://a/1": null } });
    service.saveRecording(recording("a", 7, { steps: [stepWithThumb(1, "media://a/1")] }));
    expect(JSON.parse(await service.exportJsonWithMedia())).not.toHaveProperty("media");
  });
});

describe("the store file", () => {
  it("opens macros.json once, saving itself, and lets its entries win the merge", async () => {
    const { service, store, storage, opens } = setup();
    service.saveRecording(recording("local", 5, { displayName: "local copy" }));
    service.saveRecording(recording("both", 2, { displayName: "local copy" }));
    store.values.set("recordings", [
      recording("both", 2, { displayName: "file copy" }),
      recording("file", 9),
      { bad: 1 },
    ]);
    await service.hydrateFromStoreFile();
    expect(opens).toEqual([{ path: "macros.json", options: { autoSave: true, defaults: { recordings: [] } } }]);
    const list = service.loadAll();
    expect(ids(list)).toEqual(["file", "local", "both"]);
    expect(list[2].displayName).toBe("file copy");
    // The file's entry that is no recording stays at its place.
    expect(ids(store.values.get("recordings") as MacroRecording[])).toEqual(["file", "local", undefined, "both"]);
    expect((store.values.get("recordings") as unknown[])[2]).toEqual({ bad: 1 });
    expect(ids(JSON.parse(storage.getItem(MACRO_STORAGE_KEY)!))).toEqual(["file", "local", "both"]);
  });

  it("keeps the 50 newest after hydration and ignores an unreadable file", async () => {
    const { service, store } = setup();
    store.values.set(
      "recordings",
      Array.from({ length: 60 }, (_, i) => recording(`f${i}`, i)),
    );
    await service.hydrateFromStoreFile();
    expect(service.loadAll()).toHaveLength(50);
    expect(service.loadAll().at(-1)?.recordingId).toBe("f10");
    store.failGet = true;
    await expect(service.hydrateFromStoreFile()).resolves.toBeUndefined();
    expect(service.loadAll()).toHaveLength(50);
  });

  it("outside the shell touches no store file", async () => {
    const { service, opens } = setup({ shell: false });
    service.saveRecording(recording("a", 1));
    await service.hydrateFromStoreFile();
    await service.whenWritten();
    expect(opens).toEqual([]);
    expect(ids(service.loadAll())).toEqual(["a"]);
  });
});

describe("media of recordings not kept", () => {
  it("deletes the thumbnails of a recording the library does not hold, never a stored one's", () => {
    const { service, deleted } = setup();
    service.saveRecording(recording("kept", 1));
    service.discardUnsavedMedia("kept");
    service.discardUnsavedMedia("added-to-plan");
    expect(deleted).toEqual(["added-to-plan"]);
  });
});

describe("subscribers", () => {
  it("hear every change", () => {
    const { service } = setup();
    const heard = vi.fn();
    const unsubscribe = service.subscribe(heard);
    const before = service.getSnapshot();
    expect(service.getSnapshot()).toBe(before);
    service.saveRecording(recording("a", 1));
    expect(service.getSnapshot()).not.toBe(before);
    service.deleteRecording("a");
    service.importRecordings("[]");
    unsubscribe();
    service.saveRecording(recording("b", 1));
    expect(heard).toHaveBeenCalledTimes(2);
  });
});

describe("clearing the library", () => {
  it("empties local storage and the store file with every recording's media, so the next load finds nothing", async () => {
    const { storage, deleted, make, service } = setup();
    service.importRecordings(JSON.stringify([recording("a", 1), recording("b", 2)]));
    await service.whenWritten();
    service.clear();
    await service.whenWritten();
    expect(deleted.sort()).toEqual(["a", "b"]);
    expect(JSON.parse(storage.getItem(MACRO_STORAGE_KEY)!)).toEqual([]);
    const next = make();
    await next.hydrateFromStoreFile();
    expect(next.loadAll()).toEqual([]);
  });
});

describe("hand-made files", () => {
  const stored = HOSTILE_RECORDINGS.map((entry) => entry.stored);
  const totalDropped = HOSTILE_RECORDINGS.reduce((sum, entry) => sum + entry.droppedSteps, 0);

  it("import reads every member by type and counts what it left out", () => {
    const { service } = setup();
    const answer = service.importRecordings(JSON.stringify({ recordings: [...stored, NOT_A_RECORDING] }));
    expect(answer).toEqual({
      ok: true,
      count: HOSTILE_RECORDINGS.length,
      droppedSteps: totalDropped,
      droppedRecordings: 1,
    });
    const byId = new Map(service.loadAll().map((entry) => [entry.recordingId, entry]));
    for (const entry of HOSTILE_RECORDINGS) {
      const read = byId.get(entry.stored.recordingId as string)!;
      expect(
        read.steps.map((step) => step.action),
        entry.name,
      ).toEqual(entry.keptActions);
      for (const step of read.steps) {
        expect(step.tOffsetMs, entry.name).toBeTypeOf("number");
        expect(step.params, entry.name).toBeTypeOf("object");
      }
      if (read.tags !== undefined) expect(read.tags.every((tag) => typeof tag === "string")).toBe(true);
      if (read.notes !== undefined) expect(read.notes).toBeTypeOf("string");
    }
    expect(byId.get("h_type")!.steps[0]).toEqual({
      seq: 1,
      tOffsetMs: 0,
      action: "type",
      recordedWindowId: "native_65552",
      params: { text: "abc", windowId: "native_65552" },
    });
    expect(byId.get("h_tags_text")!.tags).toEqual([]);
    expect(byId.get("h_notes")!).not.toHaveProperty("notes");
    expect(byId.get("h_keys")!.steps[0].params.keys).toEqual(["ctrl", "s"]);
    expect(byId.get("h_members")!).toMatchObject({
      displayName: "Untitled recording",
      windows: [{ recordedId: "native_1", titleSnapshot: "", processSnapshot: "", role: "tracked" }],
      parameters: [],
      revisions: [],
      anchorStats: { recentReplays: [], resolutionFailures: 0 },
      steps: [{ seq: 4, tOffsetMs: 0, action: "wait", params: { ms: 50 } }],
    });
    expect(byId.get("h_members")!.steps[0]).not.toHaveProperty("stepOrigin");
  });

  it("a load leaves macros.json as stored, even after the user changes another recording", async () => {
    const { service, store } = setup();
    store.values.set("recordings", structuredClone(stored));
    await service.hydrateFromStoreFile();
    expect(service.loadAll()).toHaveLength(HOSTILE_RECORDINGS.length);
    expect(store.values.get("recordings")).toEqual(stored);
    service.saveRecording(recording("new", 99));
    await service.whenWritten();
    const written = store.values.get("recordings") as unknown[];
    expect(written.slice(1)).toEqual(stored);
    // Changing a recording writes it as it is read now.
    const keys = service.loadAll().find((entry) => entry.recordingId === "h_keys")!;
    service.upsertRecording({ ...keys, displayName: "renamed" });
    await service.whenWritten();
    const after = (store.values.get("recordings") as { recordingId: string }[]).find((e) => e.recordingId === "h_keys");
    expect(after).toMatchObject({ displayName: "renamed", steps: [{ params: { keys: ["ctrl", "s"] } }] });
  });
});
