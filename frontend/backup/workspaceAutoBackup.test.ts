import { describe, expect, it, vi } from "vitest";
import { browserTimers } from "../common/clock";
import { seededPicks } from "../testing/seededRandom.mjs";
import { BACKUP_SCHEMA, type WorkspaceBackup } from "./workspaceBackup";
import {
  effectiveBackupSettings,
  rotateSnapshotIndex,
  SHELL_ONLY,
  snapshotIndexWith,
  SNAPSHOT_NOT_FOUND,
  WorkspaceAutoBackup,
} from "./workspaceAutoBackup";

class MemoryStore {
  readonly values = new Map<string, unknown>();
  saves = 0;
  get = async <T>(key: string) => structuredClone(this.values.get(key)) as T | undefined;
  set = async (key: string, value: unknown) => void this.values.set(key, structuredClone(value));
  delete = async (key: string) => this.values.delete(key);
  keys = async () => [...this.values.keys()];
  save = async () => void (this.saves += 1);
}

/** A store whose every call yields a random number of turns, so overlapping snapshots interleave. */
class InterleavingStore extends MemoryStore {
  constructor(turns: () => number) {
    super();
    const later =
      <A extends unknown[], R>(call: (...args: A) => Promise<R>) =>
      async (...args: A): Promise<R> => {
        for (let i = turns(); i > 0; i--) await Promise.resolve();
        return call(...args);
      };
    this.get = later(this.get) as MemoryStore["get"];
    this.set = later(this.set);
    this.delete = later(this.delete);
    this.keys = later(this.keys);
  }
}

function setup(options: { shell?: boolean; keep?: number; auto?: boolean; intervalMinutes?: number } = {}) {
  const store = new MemoryStore();
  let clock = 1000;
  let status = "idle";
  const timers: { callback: () => void; ms: number }[] = [];
  const warn = vi.fn();
  const restore = vi.fn(async (_text: string) => ({ ok: true, results: [] }));
  const backup = new WorkspaceAutoBackup({
    isShell: () => options.shell ?? true,
    engineStatus: () => status,
    settings: async () => ({
      auto: options.auto ?? true,
      intervalMinutes: options.intervalMinutes ?? 30,
      keep: options.keep ?? 5,
    }),
    openStore: async () => store,
    build: async (): Promise<WorkspaceBackup> => ({ schema: BACKUP_SCHEMA, exportedAt: clock++, sections: {} }),
    restore,
    timers: {
      setTimeout: (callback, ms) => timers.push({ callback, ms }) - 1,
      clearTimeout: () => undefined,
    },
    warn,
  });
  return { backup, store, timers, warn, restore, setStatus: (s: string) => (status = s) };
}

describe("snapshot rotation and settings", () => {
  it.each([
    [
      { auto: true, intervalMinutes: 1, keep: 0 },
      { auto: true, intervalMinutes: 5, keep: 1 },
    ],
    [
      { auto: false, intervalMinutes: 30, keep: 20 },
      { auto: false, intervalMinutes: 30, keep: 10 },
    ],
    [
      { auto: true, intervalMinutes: 12, keep: 3.9 },
      { auto: true, intervalMinutes: 12, keep: 3 },
    ],
  ])("%o counts as %o", (given, expected) => expect(effectiveBackupSettings(given)).toEqual(expected));

  it.each([
    ["no room: unlisted ones go", 3, ["snapshot_10", "snapshot_3", "snapshot_2"], ["snapshot_5", "snapshot_1"]],
    [
      "room: the newest unlisted one joins",
      4,
      ["snapshot_10", "snapshot_5", "snapshot_3", "snapshot_2"],
      ["snapshot_1"],
    ],
  ])("a snapshot over a file with unlisted snapshots, %s", (_case, keep, kept, dropped) => {
    const stored = ["snapshot_1", "snapshot_2", "snapshot_3", "snapshot_5", "snapshot_10"];
    expect(snapshotIndexWith(["snapshot_3", "snapshot_2"], "snapshot_10", stored, keep)).toEqual({ kept, dropped });
  });

  it("keeps the newest snapshot keys, equal numbers by key text descending, and drops every other entry", () => {
    const index = ["snapshot_1", "snapshot_5", "junk", 7, "snapshot_3", "snapshot_4", "snapshot_2", "snapshot_x"];
    expect(rotateSnapshotIndex(index, 3)).toEqual({
      kept: ["snapshot_5", "snapshot_4", "snapshot_3"],
      dropped: ["snapshot_2", "snapshot_1"],
    });
    expect(rotateSnapshotIndex(["snapshot_01", "snapshot_1"], 1).kept).toEqual(["snapshot_1"]);
    expect(rotateSnapshotIndex(["snapshot_99999999999999999999", "snapshot_1"], 5).kept).toEqual(["snapshot_1"]);
  });
});

describe("automatic workspace snapshots", () => {
  it("keeps three of five snapshots, lists them newest first, and deletes the dropped ones", async () => {
    const t = setup({ keep: 3 });
    for (let i = 0; i < 5; i++) await t.backup.snapshotNow("manual");
    expect(t.store.values.get("index")).toEqual(["snapshot_1004", "snapshot_1003", "snapshot_1002"]);
    expect([...t.store.values.keys()].sort()).toEqual(["index", "snapshot_1002", "snapshot_1003", "snapshot_1004"]);
    const listed = await t.backup.listSnapshots();
    expect(listed.map((info) => info.key)).toEqual(["snapshot_1004", "snapshot_1003", "snapshot_1002"]);
    expect(listed[0].approxBytes).toBe(JSON.stringify(t.store.values.get("snapshot_1004")).length);
  });

  it("takes no snapshot during a run or outside the shell, and the next tick takes it", async () => {
    const t = setup();
    t.setStatus("running");
    await t.backup.start();
    expect(t.store.values.size).toBe(0);
    expect(t.timers[0].ms).toBe(30 * 60_000);
    t.setStatus("completed");
    t.timers[0].callback();
    await vi.waitFor(() => expect(t.store.values.get("index")).toHaveLength(1));
    expect(t.timers).toHaveLength(2);

    const web = setup({ shell: false });
    expect(await web.backup.snapshotNow("manual")).toBeNull();
    expect(await web.backup.restoreSnapshot("snapshot_1")).toEqual({ ok: false, results: [], error: SHELL_ONLY });
    expect(await web.backup.listSnapshots()).toEqual([]);
  });

  it("starts nothing with auto off, and restores only a stored object", async () => {
    const off = setup({ auto: false });
    await off.backup.start();
    expect(off.timers).toHaveLength(0);

    const t = setup();
    const taken = (await t.backup.snapshotNow("manual"))!;
    t.store.values.set("snapshot_9", "text, not an object");
    expect(await t.backup.restoreSnapshot("snapshot_9")).toEqual({ ok: false, results: [], error: SNAPSHOT_NOT_FOUND });
    expect(await t.backup.restoreSnapshot("snapshot_404")).toEqual({
      ok: false,
      results: [],
      error: SNAPSHOT_NOT_FOUND,
    });
    await t.backup.restoreSnapshot(taken.key);
    expect(JSON.parse(t.restore.mock.lastCall![0])).toMatchObject({
      schema: BACKUP_SCHEMA,
      exportedAt: taken.exportedAt,
    });
  });

  it("lists and rotates every one of snapshots taken at once, in any interleaving, leaving nothing unlisted", async () => {
    const seed = Number(process.env.SNAPSHOT_SEED ?? Date.now() % 100_000);
    console.info(`snapshot interleaving seed ${seed} (SNAPSHOT_SEED to repeat)`);
    const p = seededPicks(seed);
    for (let round = 0; round < 40; round++) {
      const where = `seed ${seed}, round ${round}`;
      const keep = 1 + p.int(6);
      const store = new InterleavingStore(() => p.int(4));
      // An earlier version may have left snapshots in the file that the index does not list.
      const listed = Array.from({ length: p.int(keep + 1) }, (_, i) => `snapshot_${100 + i}`);
      const orphans = Array.from({ length: p.int(3) }, (_, i) => `snapshot_${50 + i * 100}`);
      for (const key of [...listed, ...orphans]) store.values.set(key, { exportedAt: Number(key.slice(9)) });
      store.values.set("index", listed);
      let clock = 1000;
      const backup = new WorkspaceAutoBackup({
        isShell: () => true,
        engineStatus: () => "idle",
        settings: async () => ({ auto: true, intervalMinutes: 30, keep }),
        openStore: async () => store,
        // Two snapshots may share a millisecond.
        build: async () => ({ schema: BACKUP_SCHEMA, exportedAt: p.chance(0.3) ? clock : ++clock, sections: {} }),
        restore: async () => ({ ok: true, results: [] }),
        timers: { setTimeout: () => 0, clearTimeout: () => undefined },
        warn: () => undefined,
      });
      const answers = await Promise.all(Array.from({ length: 2 + p.int(4) }, () => backup.snapshotNow("manual")));
      const taken = answers.map((answer) => answer?.key);
      expect(new Set(taken).size, where).toBe(taken.length);
      const index = store.values.get("index") as string[];
      const inFile = [...store.values.keys()].filter((key) => key !== "index").sort();
      expect([...index].sort(), `${where}: nothing unlisted`).toEqual(inFile);
      const newest = [...taken].reverse().slice(0, keep);
      expect(index.slice(0, newest.length), `${where}: the newest first`).toEqual(newest);
      expect(index.length, where).toBe(Math.min(keep, listed.length + orphans.length + taken.length));
      expect(
        (await backup.listSnapshots()).map((info) => info.key),
        where,
      ).toEqual(index);
    }
  });

  it("arms no timer once stopped, even while the start still reads the settings", async () => {
    const settings = { auto: true, intervalMinutes: 30, keep: 5 };
    let settle = () => undefined as void;
    const gate = new Promise<void>((resolve) => (settle = resolve));
    const store = new MemoryStore();
    const backup = new WorkspaceAutoBackup({
      isShell: () => true,
      engineStatus: () => "idle",
      settings: async () => {
        await gate;
        return settings;
      },
      openStore: async () => store,
      build: async () => ({ schema: BACKUP_SCHEMA, exportedAt: 7, sections: {} }),
      restore: async () => ({ ok: true, results: [] }),
      // Real timers: the set-up fails a test that leaves one armed.
      timers: browserTimers,
      warn: () => undefined,
    });
    const started = backup.start();
    backup.stop();
    settle();
    await started;
    expect(store.values.size).toBe(0);

    await backup.start();
    await vi.waitFor(() => expect(store.values.get("index")).toEqual(["snapshot_7"]));
    backup.stop();
  });

  it("warns and answers nothing when a snapshot fails", async () => {
    const t = setup();
    t.store.set = async () => {
      throw new Error("disk full");
    };
    expect(await t.backup.snapshotNow("manual")).toBeNull();
    expect(t.warn).toHaveBeenCalledWith("[workspaceAutoBackup] snapshot failed", expect.any(Error));
  });
});
