// Benchmark, not a test: one workspace backup export over 50 recordings of 100 steps, 100 skills,
// 80 history entries, 1000 verdicts and a 500-location world model, against JSON.stringify of the
// same records with two-space indentation, in the same run.
//   cd frontend && npx vitest bench --run backup/workspaceBackup.bench.ts

import { bench, describe } from "vitest";
import type { VerdictLogEntry } from "../plan/verdicts";
import { type BackupOwners, exportWorkspaceBackup } from "./workspaceBackup";

const NOW = 1_700_000_000_000;
const recordings = Array.from({ length: 50 }, (_, r) => ({
  recordingId: `rec_${r}`,
  displayName: `Recording ${r}`,
  steps: Array.from({ length: 100 }, (_, s) => ({
    seq: s + 1,
    action: s % 3 === 0 ? "type" : "click",
    windowId: `native_${1000 + (s % 4)}`,
    relX: (s * 7) % 100,
    relY: (s * 13) % 100,
    text: s % 3 === 0 ? `typed text ${s}` : undefined,
    elementAnchor: { name: `Button ${s}`, controlType: "button", automationId: `btn_${s}` },
    delayMs: 400,
  })),
}));
const plan = (id: string) => ({
  id,
  goal: `Goal of ${id}`,
  chatId: "",
  phases: [
    {
      id: "p1",
      label: "Do it",
      steps: Array.from({ length: 8 }, (_, i) => ({ id: `s${i}`, action: "click", params: { windowId: "native_1" } })),
    },
  ],
});
const skills = Array.from({ length: 100 }, (_, i) => ({ id: `skill_${i}`, name: `Skill ${i}`, plan: plan(`sp_${i}`) }));
const history = Array.from({ length: 80 }, (_, i) => ({ id: `hist_${i}`, goal: `Goal ${i}`, plan: plan(`hp_${i}`) }));
const verdicts = Array.from(
  { length: 1000 },
  (_, i) =>
    ({
      runId: `run_${i % 50}`,
      planOrSkillId: `plan_${i % 20}`,
      stepId: `s${i % 8}`,
      tierUsed: "uia",
      checks: [{ kind: "element_exists", ok: true }],
      outcome: i % 7 === 0 ? "fail" : "pass",
      polledMs: 120,
      latencyMs: 40,
      escalatedToVision: false,
      ts: NOW - i * 1000,
    }) as unknown as VerdictLogEntry,
);
const world = {
  schemaVersion: 4,
  locations: Array.from({ length: 500 }, (_, i) => ({
    id: `loc_${i}`,
    fingerprint: `app${i % 40}.exe|window ${i}`,
    displayName: `Window ${i}`,
    lastSeenAt: NOW - i,
  })),
};

const text = (value: unknown) => JSON.stringify(value, null, 2);
const owners: BackupOwners = {
  recordings: { exportJson: () => text({ recordings }), importRecordings: () => ({ ok: true, count: 0 }) },
  skills: { exportJson: () => text({ skills }), importEntries: () => ({ ok: true, count: 0 }) },
  history: { exportJson: () => text({ entries: history }), importEntries: () => ({ ok: true, count: 0 }) },
  schedules: { exportJson: () => text({ schedules: [] }), importJson: () => ({ ok: true, count: 0 }) },
  routines: { list: () => [], mergeImported: () => 0 },
  memory: { exportJson: () => "[]", importJson: () => ({ imported: 0 }) },
  verdicts: { list: () => verdicts, append: () => undefined, read: () => [] },
  world: { load: async () => world, replace: () => true, hasContent: async () => false },
  settings: {
    get: () => ({}),
    update: async () => undefined,
    hostsNeedingConfirmation: () => [],
    keyStorage: () => "protected" as const,
  },
  now: () => NOW,
};

describe("workspace backup", () => {
  bench("exportWorkspaceBackup of a full workspace", async () => {
    await exportWorkspaceBackup(owners);
  });
  bench("JSON.stringify of the same records", () => {
    text({
      schema: "corvanthe-workspace-backup-v1",
      exportedAt: NOW,
      sections: {
        recordings: text({ recordings }),
        skills: text({ skills }),
        missionHistory: text({ entries: history }),
        verdicts,
        worldModel: world,
      },
    });
  });
});
