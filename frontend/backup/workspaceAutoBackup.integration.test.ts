// Automatic snapshots through the command host: the snapshot store file in the data home keeps the
// newest five, and restoring one brings a removed skill back into skills.json.

import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it, vi } from "vitest";
import { SkillService } from "../missions/skills/skillService";
import { loadStore } from "../shell/native";
import { useCmdhost } from "../testing/cmdhostSession";
import { MemoryStorage } from "../testing/fakeNative";
import { WorkspaceAutoBackup } from "./workspaceAutoBackup";
import { type BackupOwners, buildWorkspaceBackup, importWorkspaceBackup } from "./workspaceBackup";

const APP_DIR = "com.corvanthe.halyx";
const plan = {
  id: "plan_note",
  goal: "Write the note",
  chatId: "",
  phases: [
    {
      id: "ph1",
      label: "Write",
      targetApplication: { type: "window_title", value: "Editor" },
      failurePolicy: "abort",
      steps: [{ id: "s1", action: "type", params: { windowId: "native_65552", text: "the note" } }],
    },
  ],
};
const skill = {
  schemaVersion: 2,
  id: "skill_note",
  name: "Write the note",
  createdAt: 1,
  updatedAt: 1,
  plan,
  parameters: [],
  provenance: [],
  baselineTrace: {
    planId: plan.id,
    runId: "run_1",
    startedAt: 1,
    finishedAt: 2,
    outcome: "completed",
    steps: [],
    captureStats: { attempted: 0, byKind: {}, charsGathered: 0, keysStored: [], keysConsumed: [] },
  },
  versions: [],
  stats: {
    runs: 0,
    deterministicSteps: 0,
    totalSteps: 0,
    repairs: 0,
    successfulRuns: 0,
    verifiedRuns: 0,
    llmTokens: 0,
  },
  distilledFromPlanId: plan.id,
};

describe("automatic snapshots on the command host", () => {
  const door = useCmdhost();

  it("keeps the newest five of seven in workspace-backups.json, and a restore brings a skill back", async () => {
    let clock = 1_700_000_000_000;
    const skills = new SkillService({
      storage: () => new MemoryStorage(),
      isShell: () => true,
      openStore: (path, options) => loadStore(path, options),
      clock: { now: () => clock },
    });
    expect(skills.importEntries(JSON.stringify({ skills: [skill] })).ok).toBe(true);
    await skills.whenWritten();

    const empty = (key: string) => () => JSON.stringify({ [key]: [] });
    const owners: BackupOwners = {
      recordings: { exportJson: empty("recordings"), importRecordings: () => ({ ok: true, empty: true }) },
      skills,
      history: { exportJson: empty("entries"), importEntries: () => ({ ok: true, count: 0 }) },
      schedules: { exportJson: empty("schedules"), importJson: () => ({ ok: true, count: 0 }) },
      routines: { list: () => [], mergeImported: () => 0 },
      memory: { exportJson: () => "[]", importJson: () => ({ imported: 0 }) },
      verdicts: { list: () => [], append: () => undefined, read: () => [] },
      world: { load: async () => ({}), replace: () => true, hasContent: async () => false },
      settings: {
        get: () => ({}),
        update: async () => undefined,
        hostsNeedingConfirmation: () => [],
        keyStorage: () => "protected" as const,
      },
      now: () => (clock += 1000),
    };
    const backup = new WorkspaceAutoBackup({
      isShell: () => true,
      engineStatus: () => "idle",
      settings: async () => ({ auto: true, intervalMinutes: 30, keep: 5 }),
      openStore: (path) => loadStore(path, { defaults: { index: [] } }),
      build: () => buildWorkspaceBackup(owners, { includeWorldModel: false }),
      restore: (text) => importWorkspaceBackup(owners, text),
      timers: { setTimeout: () => 0, clearTimeout: () => undefined },
      warn: (message) => {
        throw new Error(message);
      },
    });

    const taken = [];
    for (let i = 0; i < 7; i++) taken.push((await backup.snapshotNow("manual"))!.key);
    const file = join(door.dataHome, APP_DIR, "workspace-backups.json");
    expect(existsSync(file)).toBe(true);
    const stored = JSON.parse(readFileSync(file, "utf8"));
    const newest = taken.slice(2).reverse();
    expect(stored.index).toEqual(newest);
    expect(Object.keys(stored).sort()).toEqual(["index", ...newest].sort());

    // The skill store saves itself a moment after each change.
    const skillsFile = join(door.dataHome, APP_DIR, "skills.json");
    const storedSkills = () =>
      existsSync(skillsFile)
        ? (JSON.parse(readFileSync(skillsFile, "utf8")).skills ?? []).map((s: { id: string }) => s.id)
        : [];
    await skills.clear();
    await vi.waitFor(() => expect(storedSkills()).toEqual([]), { timeout: 5000 });
    const answer = await backup.restoreSnapshot(newest[0]);
    expect(answer).toMatchObject({ ok: true, results: [{ section: "skills", ok: true, detail: "1 skill(s)" }] });
    await vi.waitFor(() => expect(storedSkills()).toEqual(["skill_note"]), { timeout: 5000 });
  });
});
