import { describe, expect, it, vi } from "vitest";
import { BACKUP_SCHEMA, type WorkspaceBackup } from "./workspaceBackup";
import {
  effectiveBackupSettings,
  rotateSnapshotIndex,
  SHELL_ONLY,
  SNAPSHOT_NOT_FOUND,
  WorkspaceAutoBackup,
} from "./workspaceAutoBackup";

class MemoryStore {
  readonly values = new Map<string, unknown>();
  saves = 0;
  get = async <T>(key: string) => structuredClone(this.values.get(key)) as T | undefined;
  set = async (key: string, value: unknown) => void this.values.set(key, structuredClone(value));
  delete = async (key: string) => this.values.delete(key);
  save = async () => void (this.saves += 1);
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

  it("keeps the newest snapshot keys, equal numbers by key text descending, and drops every other entry", () => {
    const index = ["snapshot_1", "snapshot_5", "junk", 7, "snapshot_3", "snapshot_4", "snapshot_2", "snapshot_x"];
    expect(rotateSnapshotIndex(index, 3)).toEqual({
      kept: ["snapshot_5", "snapshot_4", "snapshot_3"],
      dropped: ["snapshot_2", "snapshot_1"],
    });
    expect(rotateSnapshotIndex(["snapshot_01", "snapshot_1"], 1).kept).toEqual(["snapshot_1"]);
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

  it("warns and answers nothing when a snapshot fails", async () => {
    const t = setup();
    t.store.set = async () => {
      throw new Error("disk full");
    };
    expect(await t.backup.snapshotNow("manual")).toBeNull();
    expect(t.warn).toHaveBeenCalledWith("[workspaceAutoBackup] snapshot failed", expect.any(Error));
  });
});
