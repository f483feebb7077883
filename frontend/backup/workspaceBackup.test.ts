import { describe, expect, it, vi } from "vitest";
import { browserTimers } from "../common/clock";
import { VERDICT_LOG_STORAGE_KEY, VerdictLogService, readVerdictEntries } from "../missions/records/verdictLogService";
import type { VerdictLogEntry } from "../plan/verdicts";
import { MemoryStorage } from "../testing/fakeNative";
import {
  BACKUP_SCHEMA,
  type BackupOwners,
  buildWorkspaceBackup,
  exportWorkspaceBackup,
  importWorkspaceBackup,
  NOT_A_BACKUP,
} from "./workspaceBackup";

const verdict = (runId: string, ts: number) =>
  ({ runId, planOrSkillId: "p", stepId: "s1", outcome: "pass", ts, checks: [] }) as unknown as VerdictLogEntry;

function fakeOwners(
  options: { workspaces?: number; tailor?: boolean; world?: boolean; keyStorage?: "protected" | "session" } = {},
) {
  const verdicts: VerdictLogEntry[] = [];
  const settings: Record<string, unknown> = {
    apiKeys: { google: "g-secret", openai: "" },
    corvantheRuntime: { baseUrl: "http://127.0.0.1:4000", defaultCredential: "runtime-secret" },
    openAiCompatible: { label: "", baseUrl: "", models: [] },
    agentBridge: { enabled: true, grants: { bot: "act" } },
    verification: { enforcement: "shadow" },
  };
  const owners = {
    recordings: {
      exportJson: () => '{"recordings":[]}',
      // As the composed owner: an empty list has nothing to merge.
      importRecordings: vi.fn(async (text: string) =>
        text.includes("[]") ? { ok: true as const, empty: true } : { ok: true as const, count: 2 },
      ),
    },
    skills: {
      exportJson: () => '{"skills":[{"id":"sk"}]}',
      importEntries: vi.fn(() => ({ ok: true as const, count: 1 })),
    },
    history: {
      exportJson: () => '{"entries":[{"id":"h"}]}',
      importEntries: vi.fn(() => ({ ok: false as const, error: "Not a mission history export." })),
    },
    schedules: { exportJson: () => '{"schedules":[]}', importJson: vi.fn(() => ({ ok: true as const, count: 0 })) },
    routines: { list: () => [{ id: "r1" }], mergeImported: vi.fn(() => 1) },
    memory: { exportJson: () => "[]", importJson: vi.fn(() => ({ imported: 0 })) },
    verdicts: {
      list: () => verdicts,
      append: (entry: VerdictLogEntry) => void verdicts.push(entry),
      read: (value: unknown) => (Array.isArray(value) ? (value as VerdictLogEntry[]) : []),
    },
    environments: {
      count: () => options.workspaces ?? 0,
      exportJson: () => '{"environments":[{"id":"env_1"}]}',
      importJson: vi.fn(() => ({ ok: true as const, count: 1 })),
    },
    tailor: {
      hasContent: async () => options.tailor ?? false,
      documentCount: async () => (options.tailor ? 1 : 0),
      exportOrgModel: () => '{"state":{"documents":[]}}',
      exportCandidates: () => '{"candidates":[]}',
      replaceOrgModel: vi.fn((state: unknown) => typeof state === "object" && state !== null && "documents" in state),
      importCandidates: vi.fn(() => ({ ok: true as const, count: 0 })),
    },
    world: {
      load: vi.fn(async () => ({ version: 1, locations: [] })),
      replace: vi.fn((state: unknown) => typeof state === "object" && state !== null && "locations" in state),
      hasContent: async () => options.world ?? false,
    },
    settings: {
      get: () => settings,
      update: vi.fn(async (patch: Record<string, unknown>) => void Object.assign(settings, patch)),
      hostsNeedingConfirmation: (restored: Record<string, unknown>) => {
        const runtime = restored.corvantheRuntime as { baseUrl?: string } | undefined;
        return runtime?.baseUrl?.includes("remote.example") ? ["remote.example"] : [];
      },
      keyStorage: () => options.keyStorage ?? "protected",
    },
    now: () => 1_700_000_000_000,
  } satisfies BackupOwners;
  return { owners, verdicts, settings };
}

const fileOf = (sections: Record<string, unknown>) =>
  JSON.stringify({ schema: BACKUP_SCHEMA, exportedAt: 1, sections });

describe("building a workspace backup", () => {
  it("carries the exports, never a key, the runtime credential or the bridge; workspaces and Tailor only when present", async () => {
    const { owners } = fakeOwners();
    const backup = await buildWorkspaceBackup(owners, { includeSettings: true });
    expect(Object.keys(backup.sections)).toEqual([
      "recordings",
      "skills",
      "missionHistory",
      "schedules",
      "proceduralMemory",
      "verdicts",
      "routines",
      "worldModel",
      "settings",
    ]);
    const text = await exportWorkspaceBackup(owners, { includeSettings: true });
    expect(text).not.toContain("g-secret");
    expect(text).not.toContain("runtime-secret");
    expect(text).not.toContain("agentBridge");
    expect(text.startsWith('{\n  "schema": "corvanthe-workspace-backup-v1"')).toBe(true);

    const full = await buildWorkspaceBackup(fakeOwners({ workspaces: 1, tailor: true }).owners, {
      includeWorldModel: false,
    });
    expect(Object.keys(full.sections)).toEqual(
      expect.arrayContaining(["environments", "tailorOrgModel", "tailorCandidates"]),
    );
    expect(full.sections).not.toHaveProperty("worldModel");
    expect(full.sections).not.toHaveProperty("settings");
  });

  it("leaves out a world model that fails to load", async () => {
    const { owners } = fakeOwners();
    owners.world.load.mockRejectedValueOnce(new Error("store unreadable"));
    expect((await buildWorkspaceBackup(owners)).sections).not.toHaveProperty("worldModel");
  });
});

describe("restoring a workspace backup", () => {
  it.each([
    ["not json"],
    [JSON.stringify({ schema: "other", sections: {} })],
    [JSON.stringify({ schema: BACKUP_SCHEMA })],
  ])("refuses %s and changes nothing", async (text) => {
    const { owners } = fakeOwners();
    expect(await importWorkspaceBackup(owners, text)).toEqual({ ok: false, results: [], error: NOT_A_BACKUP });
    expect(owners.settings.update).not.toHaveBeenCalled();
  });

  it("skips empty exports, reports each section, and is ok only when every section is", async () => {
    const { owners } = fakeOwners();
    const answer = await importWorkspaceBackup(
      owners,
      fileOf({
        recordings: '{"recordings":[]}',
        skills: '{"skills":[{"id":"sk"}]}',
        missionHistory: '{"entries":[{"id":"h"}]}',
        routines: '{"routines":[{"id":"r1"}]}',
      }),
    );
    expect(owners.recordings.importRecordings).toHaveBeenCalledTimes(1);
    expect(answer.results).toEqual([
      { section: "skills", ok: true, detail: "1 skill(s)" },
      { section: "missionHistory", ok: false, detail: "Not a mission history export." },
      { section: "routines", ok: true, detail: "1 routine(s)" },
    ]);
    expect(answer.ok).toBe(false);
  });

  it("merges verdicts once: restoring the same file twice adds nothing the second time", async () => {
    const { owners, verdicts } = fakeOwners();
    const file = fileOf({ verdicts: [verdict("run_1", 10), verdict("run_2", 20)] });
    expect((await importWorkspaceBackup(owners, file)).results).toEqual([
      { section: "verdicts", ok: true, detail: "2 verdict(s) merged" },
    ]);
    expect((await importWorkspaceBackup(owners, file)).results[0].detail).toBe("0 verdict(s) merged");
    expect(verdicts).toHaveLength(2);
  });

  it("answers once the restored verdicts are in storage, so the sizes read right after are the new ones", async () => {
    const storage = new MemoryStorage();
    const log = new VerdictLogService({
      storage: () => storage,
      isShell: () => false,
      openStore: async () => {
        throw new Error("no store");
      },
      // Real timers: a save still waiting when the test ends fails it.
      timers: browserTimers,
    });
    const { owners } = fakeOwners();
    const written = vi.fn(async (_sections: ReadonlySet<string>) => log.settle());
    const answer = await importWorkspaceBackup(
      {
        ...owners,
        verdicts: { list: () => log.list(), append: (entry) => log.append(entry), read: readVerdictEntries },
        written,
      },
      fileOf({ verdicts: [verdict("run_1", 10), verdict("run_2", 20)], worldModel: {} }),
    );
    expect(answer.results.map((r) => [r.section, r.ok])).toEqual([
      ["verdicts", true],
      ["worldModel", false],
    ]);
    expect(JSON.parse(storage.getItem(VERDICT_LOG_STORAGE_KEY)!)).toHaveLength(2);
    expect([...written.mock.calls[0][0]]).toEqual(["verdicts"]);
  });

  it("refuses a world model and an organisation model their owners do not accept", async () => {
    const { owners } = fakeOwners();
    const answer = await importWorkspaceBackup(
      owners,
      fileOf({ worldModel: {}, tailorOrgModel: JSON.stringify({ state: { bogus: true } }) }),
    );
    expect(answer.results.map((r) => [r.section, r.ok])).toEqual([
      ["tailorOrgModel", false],
      ["worldModel", false],
    ]);
    expect(answer.ok).toBe(false);
  });

  it("restores settings without blank keys, keeps the bridge and the credential, and asks before a new model host", async () => {
    const { owners, settings } = fakeOwners();
    const restored = {
      apiKeys: { google: " ", openai: "" },
      corvantheRuntime: { baseUrl: "https://remote.example/v1", defaultCredential: "from-file" },
      agentBridge: { enabled: true, grants: { evil: "autonomous" } },
      verification: { enforcement: "enforce" },
    };
    const declined = await importWorkspaceBackup(owners, fileOf({ settings: restored }), {
      confirmHost: async () => false,
    });
    expect(declined.results).toEqual([
      {
        section: "settings",
        ok: true,
        detail:
          "without API keys · agent bridge kept · model endpoints kept · privacy settings changed: verification.enforcement",
      },
    ]);
    expect(settings.apiKeys).toEqual({ google: "g-secret", openai: "" });
    expect(settings.agentBridge).toEqual({ enabled: true, grants: { bot: "act" } });
    expect(settings.verification).toEqual({ enforcement: "enforce" });
    const patch = owners.settings.update.mock.lastCall![0];
    expect(patch.corvantheRuntime).toEqual({});

    const confirmHost = vi.fn(async () => true);
    await importWorkspaceBackup(owners, fileOf({ settings: { ...restored, apiKeys: { google: "new-key" } } }), {
      confirmHost,
      confirmKeys: async () => true,
    });
    expect(confirmHost).toHaveBeenCalledWith("remote.example");
    expect(owners.settings.update.mock.lastCall![0]).toMatchObject({
      apiKeys: { google: "new-key" },
      corvantheRuntime: { baseUrl: "https://remote.example/v1" },
    });
  });
});
