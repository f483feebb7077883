// The stores the app reads at start or when a panel opens, each with two valid records (the first is
// the one the probe varies), where the store keeps them, the panels that show them and a text the
// untouched record shows there.

import { mailPlan, skillOf } from "../missions/skills/skill.testkit";
import { recordedStep, recordingOf } from "./macroRecordingFixture";
import { T0, daily, historyEntry, hostPlan, scheduleFixture } from "./scheduleFixture";
import { buildFingerprint, freshWorldState, rebuildEntities } from "../worldModel/worldState";
import { createDefaultOrgState } from "../tailor/orgModel/orgState";
import { orgProcess, tailorDocument } from "../tailor/candidates/candidate.testkit";
import { candidate } from "../tailor/views/panel.testkit";
import { defaultSettings } from "../settings/settingsRecord";
import type { Composition, Path, Place, StoreSeed, View } from "./storeProbe";

export interface ProbeStore {
  name: string;
  place: Place;
  /** The stored value. */
  value: () => unknown | Promise<unknown>;
  /** Where the records sit in the value: the first is varied, the others must still show. Absent: the value is one record. */
  list?: Path;
  /** The member naming a record, made distinct in every variant. */
  idKey?: string;
  /** A text the untouched records show once the views are open. */
  shows: string;
  /** Members whose variation may hide `shows` (an object store's own text). */
  showsFrom?: Path;
  views: View[];
  /** Other stores' values the views need to show this one. */
  base?: () => StoreSeed;
  /** Opening the views changes the store itself (a choice the user makes): it is compared right after start. */
  viewsWrite?: true;
  /** At most this many records in one stored list (the store's cap less the untouched ones). */
  batch?: number;
  /** The app adds to the store by itself (a log of its own start): the store must still hold `shows`, not what was written. */
  appends?: true;
  /** The app's own bookkeeping, which it writes anew when what it reads is unusable: not compared after start. */
  repairs?: true;
  /**
   * For a store of the user's records: one save of another record through the app's services,
   * after which every varied record must still be stored.
   */
  write?: (app: Composition) => unknown;
}

const job = (name: string, hour: string, extra: Record<string, unknown> = {}) => {
  const { service } = scheduleFixture();
  const created = service.createFromHistory(historyEntry(), { name, recurrence: daily(hour) });
  // Disabled, so the probe's start never runs a missed schedule.
  return { ...created, enabled: false, ...extra };
};

const location = (id: string, process: string, title: string) => ({
  id,
  fingerprint: buildFingerprint(process, title),
  displayName: `${process}: ${title}`,
  lastNativeWindowId: `native_${id}`,
  lastSeenAt: T0,
  boundsHint: { width: 800, height: 600 },
  tags: ["probe"],
  scope: "host" as const,
  uiElements: [{ key: "name:Save", name: "Save", controlType: "Button", seenCount: 2, lastSeenAt: T0 }],
});

const worldState = () => {
  const locations = [
    location("loc_varied", "editor.exe", "Varied - Editor"),
    location("loc_other", "notes.exe", "Other window - Notes"),
  ];
  return {
    ...freshWorldState(T0, (n) => "w".repeat(n)),
    locations,
    entities: rebuildEntities(locations as never, []),
    timeline: [{ ts: T0, type: "resolve", locationId: "loc_varied", outcome: "ok", note: "resolved" }],
    learning: {
      locations: [{ locationId: "loc_varied", methods: [], updatedAt: T0 }],
      programs: [{ programId: "editor.exe", surfaceDelayMsEwma: 200, samples: 2, updatedAt: T0 }],
    },
  };
};

const environment = (id: string, name: string) => ({
  schemaVersion: 1,
  environmentId: id,
  name,
  tier: "browser",
  persistence: "persistent",
  driverId: "chromium",
  state: "stopped",
  rootPath: `/work/${id}`,
  networkPolicy: { internet: "unsupported", localNetwork: "unsupported" },
  bridgePolicy: { default: "ask", grants: [] },
  accountRefs: [],
  createdAt: "2026-12-01T00:00:00.000Z",
  updatedAt: "2026-12-01T00:00:00.000Z",
});

const contextEntry = (key: string) => ({
  key,
  path: `files/context/${key}.txt`,
  kind: "text",
  chars: 10,
  missionId: "m1",
  planId: "plan_note",
  phaseId: "p1",
  source: "page_text",
  capturedAt: "2026-12-01T00:00:00.000Z",
  preview: `${key} preview`,
  captureKind: "deterministic",
  confidence: 1,
  fields: ["a"],
});

const journalEntry = (id: string, goal: string) => ({
  id,
  runId: `run_${id}`,
  planId: `plan_${id}`,
  goal,
  startedAt: T0,
  finishedAt: T0 + 1000,
  outcome: "completed",
  totalSteps: 1,
  failedSteps: 0,
  repairedSteps: 0,
  events: [
    {
      stepId: "s1",
      phaseId: "p1",
      action: "type",
      summary: "typed",
      success: true,
      repaired: false,
      appeared: ["Dialog"],
      disappeared: [],
      consequential: false,
    },
  ],
  windowsAppeared: ["Dialog"],
  windowsDisappeared: [],
  navigations: ["https://example.test/"],
  typedChars: 5,
  consequentialSteps: 0,
  captureStats: { attempted: 1, byKind: { text: 1 }, charsGathered: 5, keysStored: ["k"], keysConsumed: [] },
});

const notification = (id: string, title: string) => ({
  id,
  ts: T0,
  kind: "run_completed",
  severity: "success",
  title,
  body: "All steps passed.",
  read: false,
});

const verdict = (runId: string, stepId: string) => ({
  runId,
  planOrSkillId: "plan_note",
  stepId,
  tierUsed: "element",
  checks: [{ postcondition: { kind: "element_appears", target: { name: "Totals" } }, observed: "present", pass: true }],
  outcome: "pass",
  polledMs: 10,
  latencyMs: 3,
  escalatedToVision: false,
  ts: T0,
});

const memory = (id: string, taskType: string) => ({
  id,
  applicationId: "editor.exe",
  taskType,
  learnedAt: T0,
  lastUsed: T0,
  source: "user_demonstration",
  steps: [{ order: 0, description: "type @ Type", actionType: "type", actionParams: { text: "hello" } }],
  successCount: 2,
  failureCount: 0,
  confidence: 0.7,
});

const vaultEntry = (key: string, value: string) => ({
  key,
  value,
  captureKind: "deterministic",
  updatedAt: T0,
  runPlanId: "plan_note",
  history: [{ value, ts: T0, runPlanId: "plan_note" }],
});

const queueItem = (id: string, label: string) => ({
  id,
  kind: "plan",
  label,
  status: "queued",
  addedAt: T0,
  plan: hostPlan(),
});

const orgModel = () => ({
  ...createDefaultOrgState(T0, (n) => "o".repeat(n)),
  orgVersion: 1,
  corpusHash: "corpus1",
  collections: [{ id: "col_a", label: "Handbook", kind: "folder", ignore: [], docCount: 2, createdAt: T0 }],
  documents: [tailorDocument("d_varied", { name: "varied.md" }), tailorDocument("d_other", { name: "other-doc.md" })],
  processes: [orgProcess("Varied process"), orgProcess("Invoice approval")],
});

const logEntry = (id: string, message: string) => ({
  id,
  ts: "2026-12-16T09:30:00.000Z",
  level: "warn",
  source: "mission.schedule",
  message,
  detail: `${message} in detail`,
  stack: "at probe (probe.ts:1:1)",
});

const systemLog = () => [logEntry("1-1", "Varied log line"), logEntry("1-2", "Other log line")];

const artifact = (name: string, timestamp: number) => ({
  workflowId: "plan_note",
  phaseId: "p1",
  type: "generated_text",
  name,
  content: `${name} content`,
  mimeType: "text/plain",
  sourceApplication: "notes.exe",
  timestamp,
  sizeChars: 20,
});

const artifacts = () => [artifact("varied-file.txt", T0), artifact("other-file.txt", T0 + 1)];

const recentWindow = (id: string, title: string) => ({
  window_id: id,
  title,
  process_name: "notes.exe",
  last_used_at: T0,
});

const buildRecord = () => ({ lastModified: "Tue, 15 Dec 2026 09:30:00 GMT", etag: '"build-42"' });

/** The update check's records of builds: each read when the App updates section draws. */
const updateRecords: ProbeStore[] = (
  [
    ["update: last seen build", "corvanthe_halyx_update_last_seen_v1"],
    ["update: notified build", "corvanthe_halyx_update_notified_v1"],
    ["update: skipped build", "corvanthe_halyx_update_skipped_v1"],
  ] as const
).map(([name, key]) => ({
  name,
  place: { local: key },
  value: buildRecord,
  shows: "App updates",
  views: [{ settings: "Data & Alerts" }],
}));

const skills = () => [
  skillOf(mailPlan(), { id: "skill_varied", name: "Varied skill" }),
  skillOf(mailPlan(), { id: "skill_other", name: "Other skill", updatedAt: 1 }),
];

const recordings = () => [
  recordingOf([recordedStep(1, "type", { type: "type", text: "hi" }), recordedStep(2, "focus")], {
    recordingId: "rec_varied",
    displayName: "Varied macro",
    createdAt: 2,
    tags: ["probe"],
    notes: "a note",
  }),
  recordingOf([recordedStep(1, "focus")], { recordingId: "rec_other", displayName: "Other macro", createdAt: 1 }),
];

/** The skill library's two copies: the store file and the local one. */
const skillCopies: ProbeStore[] = (
  [
    ["skills", { file: "skills.json", key: "skills" }],
    ["skills (local copy)", { local: "corvanthe_halyx_skills_v1" }],
  ] as const
).map(([name, place]) => ({
  name,
  place,
  value: skills,
  list: [],
  idKey: "id",
  shows: "Other skill",
  views: [{ tab: "Skills" }],
  batch: 60,
  write: async ({ skillLibrary: { skillService } }) => {
    skillService.save(skillOf(mailPlan(), { id: "skill_probe_write", name: "Probe write" }));
    await skillService.whenWritten();
  },
}));

/**
 * The recording library's copies: the store file, the local one and the legacy key, which is read
 * only while the current key is missing and never written (a save writes the current key).
 */
const recordingCopies: ProbeStore[] = (
  [
    ["macros", { file: "macros.json", key: "recordings" }, true],
    ["macros (local copy)", { local: "corvanthe_halyx_recordings_v2" }, true],
    ["macros (legacy key)", { local: "corvanthe_halyx_recordings_v1" }, false],
  ] as const
).map(([name, place, written]) => ({
  name,
  place,
  value: recordings,
  list: [],
  idKey: "recordingId",
  shows: "Other macro",
  views: [{ tab: "Macros" }],
  batch: 40,
  ...(written
    ? {
        write: async ({ macros: { macroStorageService } }: Composition) => {
          macroStorageService.saveRecording(
            recordingOf([recordedStep(1, "focus")], { recordingId: "rec_probe_write", displayName: "Probe write" }),
          );
          await macroStorageService.whenWritten();
        },
      }
    : {}),
}));

/** The verdict log's copies. A log: its local copy is written again with the file's entries, its unread ones left out. */
const verdictCopies: ProbeStore[] = (
  [
    ["verdicts", { file: "verdicts.json", key: "verdicts" }, {}],
    ["verdicts (local copy)", { local: "corvanthe_halyx_step_verdicts_v1" }, { appends: true as const }],
  ] as const
).map(([name, place, extra]) => ({
  name,
  place,
  value: () => [
    verdict("run_varied", "step_varied"),
    { ...verdict("run_other", "step_other_failing"), outcome: "fail" },
  ],
  list: [],
  shows: "step_other_failing",
  views: [{ insights: "Overview" }],
  batch: 60,
  ...extra,
}));

const liveSession = (id: string, text: string) => ({
  id,
  startedAt: T0,
  updatedAt: T0,
  status: "ended",
  primaryWindowId: "native_1",
  targetWindowIds: ["native_1"],
  windowFingerprints: [{ windowId: "native_1", processName: "notes.exe", title: "Notes" }],
  messages: [{ id: `${id}_m1`, role: "user", content: text, ts: T0 }],
  annotations: [{ windowId: "native_1", kind: "point", relX: 0.5, relY: 0.5, comment: "here" }],
  navigationContext: [{ summary: "opened notes", confidence: "high" }],
  finalizedRecordingId: null,
  commandHistory: ["open notes"],
});

/** Small records the app reads as flags or times: each read where its view draws. */
const flagRecords: ProbeStore[] = (
  [
    ["auto-approve choice", "corvanthe_halyx_auto_approve_missions_v1", true, [{ tab: "Define" }]],
    ["desktop view mode", "corvanthe_halyx_desktop_view_mode_v1", "grid", [{ tab: "Define" }]],
    ["readiness notified", "corvanthe_halyx_enforcement_ready_notified_v1", 1, [{ tab: "Define" }]],
    ["Tailor quick start dismissed", "corvanthe_halyx_tailor_quickstart_dismissed_v1", 1, [{ header: "Tailor" }]],
    ["update: deferred until", "corvanthe_halyx_update_deferred_until_v1", T0, [{ settings: "Data & Alerts" }]],
  ] as const
).map(([name, key, value, views]) => ({
  name,
  place: { local: key },
  value: () => value,
  shows: "Skills",
  views: [...views],
}));

/** The app's own bookkeeping of times: an unusable one is replaced by the time now. */
const bookkeeping: ProbeStore[] = (
  [
    ["install date", "corvanthe_halyx_install_date_v1", "2026-12-01T00:00:00.000Z"],
    ["update: last automatic check", "corvanthe_halyx_update_last_autocheck_v1", T0],
    ["daily digest", "corvanthe_halyx_last_digest_v1", { ts: T0, day: "2026-12-16" }],
  ] as const
).map(([name, key, value]) => ({
  name,
  place: { local: key },
  value: () => value,
  shows: "App updates",
  views: [{ settings: "Data & Alerts" }],
  repairs: true,
}));

const snapshot = (exportedAt: number) => ({ schema: "corvanthe-workspace-backup-v1", exportedAt, sections: {} });
const SNAPSHOTS = "workspace-backups.json";

export const PROBE_STORES: readonly ProbeStore[] = [
  // The index is written by the snapshot the app takes at start, so only a snapshot is probed.
  {
    name: "automatic backup snapshot",
    place: { file: SNAPSHOTS, key: "snapshot_1765000000000" },
    value: () => snapshot(1765000000000),
    shows: "Restore",
    views: [{ settings: "Data & Alerts" }],
    base: () => ({
      local: {},
      files: {
        [SNAPSHOTS]: {
          index: ["snapshot_1765000000000", "snapshot_1765000001000"],
          snapshot_1765000001000: snapshot(1765000001000),
        },
      },
    }),
  },
  ...updateRecords,
  ...flagRecords,
  ...bookkeeping,
  {
    name: "workspace artifacts",
    place: { local: "corvanthe_halyx_workspace_artifacts_v1" },
    value: artifacts,
    list: [],
    idKey: "name",
    shows: "other-file.txt",
    views: [{ insights: "Files" }],
    batch: 60,
  },
  {
    name: "workspace artifacts (legacy key)",
    place: { local: "oruk_workspace_artifacts_v1" },
    value: artifacts,
    list: [],
    idKey: "name",
    shows: "other-file.txt",
    views: [{ insights: "Files" }],
    batch: 60,
  },
  {
    name: "recent windows",
    place: { local: "corvanthe_halyx_recent_available_windows_v1" },
    value: () => [recentWindow("native_1", "Varied recent - Notes"), recentWindow("native_2", "Other recent - Notes")],
    list: [],
    idKey: "window_id",
    shows: "Skills",
    views: [{ tab: "Define" }],
    batch: 20,
  },
  {
    name: "distil nudges",
    place: { local: "corvanthe_halyx_distill_nudges_v1" },
    value: () => ({ plan_varied: "2026-12-16", plan_other: "2026-12-15" }),
    list: [],
    shows: "Skills",
    views: [{ tab: "Define" }],
  },
  {
    name: "system log",
    place: { local: "corvanthe_halyx_system_logs_v1" },
    value: systemLog,
    list: [],
    idKey: "id",
    shows: "Other log line",
    views: [{ settings: "System Logs" }],
    appends: true,
    batch: 60,
  },
  {
    // Read only while the current key is missing, and never written.
    name: "system log (legacy key)",
    place: { local: "oruk_system_logs_v1" },
    value: systemLog,
    list: [],
    idKey: "id",
    shows: "Other log line",
    views: [{ settings: "System Logs" }],
    batch: 60,
  },
  {
    name: "settings",
    place: { file: "settings.json", key: "corvanthe_halyx_settings" },
    value: () => {
      const settings = defaultSettings() as unknown as Record<string, unknown>;
      delete settings.apiKeys;
      return {
        ...settings,
        openAiCompatible: { label: "Probe endpoint", baseUrl: "http://127.0.0.1:9/v1", models: [] },
      };
    },
    shows: "Probe endpoint",
    showsFrom: ["openAiCompatible"],
    views: [
      { settings: "Model Routing" },
      { settings: "Data & Alerts" },
      { settings: "Agent Bridge" },
      { settings: "API Keys" },
    ],
  },
  ...skillCopies,
  ...recordingCopies,
  {
    name: "mission history",
    place: { local: "corvanthe_halyx_mission_plan_history_v1" },
    value: () => [
      { id: "hist_varied", savedAt: T0, goal: "Varied goal", plan: hostPlan() },
      { id: "hist_other", savedAt: T0 - 1, goal: "Other history goal", plan: hostPlan() },
    ],
    list: [],
    idKey: "id",
    shows: "Other history goal",
    views: [{ tab: "History" }],
    batch: 60,
    write: ({ missions }) => missions.missionHistoryService.recordPlan(hostPlan()),
  },
  {
    name: "queue",
    place: { local: "corvanthe_halyx_mission_queue_v1" },
    value: () => [queueItem("q_varied", "Varied item"), queueItem("q_other", "Other queue item")],
    list: [],
    idKey: "id",
    shows: "Other queue item",
    views: [{ insights: "Queue" }],
    batch: 40,
    write: ({ missions }) => missions.missionQueueService.enqueuePlan(hostPlan(), "Probe write"),
  },
  {
    name: "routines",
    place: { local: "corvanthe_halyx_routines_v1" },
    value: () => [
      { id: "routine_varied", name: "Varied routine", createdAt: T0, updatedAt: T0, items: [queueItem("i", "Step")] },
      { id: "routine_other", name: "Other routine", createdAt: T0, updatedAt: T0 - 1, items: [] },
    ],
    list: [],
    idKey: "id",
    shows: "Other routine",
    views: [{ insights: "Routines" }],
    batch: 18,
    write: ({ missions }) =>
      missions.routineService.save("Probe write", [{ kind: "plan", label: "Step", plan: hostPlan() }]),
  },
  {
    name: "schedules",
    place: { local: "corvanthe_halyx_scheduled_mission_jobs_v1" },
    value: () => [
      job("Varied schedule", "09:00", {
        watch: {
          storageKey: "inbox",
          mode: "contains",
          expected: "x",
          action: { kind: "skill", refId: "s", label: "L" },
        },
      }),
      job("Other schedule", "10:00"),
    ],
    list: [],
    idKey: "schedule_id",
    shows: "Other schedule",
    views: [{ tab: "Schedule" }],
    batch: 60,
    write: ({ schedule }) =>
      schedule.scheduledMissionService.createFromHistory(historyEntry(), {
        name: "Probe write",
        recurrence: daily("11:00"),
      }),
  },
  {
    name: "watches",
    place: { local: "corvanthe_halyx_vault_watches_v1" },
    value: () => [
      {
        id: "w_varied",
        key: "inbox",
        mode: "contains",
        expected: "urgent",
        enabled: true,
        createdAt: T0,
        lastValue: "3",
      },
      { id: "w_other", key: "other-watch-key", mode: "any_change", enabled: true, createdAt: T0, lastValue: null },
    ],
    list: [],
    idKey: "id",
    shows: "other-watch-key",
    views: [{ insights: "Data" }],
    batch: 18,
    write: ({ schedule }) => schedule.vaultWatchService.add({ key: "probe_write_key", mode: "any_change" }),
  },
  {
    name: "watch state",
    place: { local: "corvanthe_halyx_watch_state_v1" },
    value: () => ({
      sched_varied: { lastValue: "2 unread", lastSeenAt: T0, lastChange: { ts: T0, prev: "1", next: "2 unread" } },
    }),
    shows: "Watched schedule",
    views: [{ tab: "Schedule" }],
    base: () => ({
      local: {
        corvanthe_halyx_scheduled_mission_jobs_v1: JSON.stringify([
          job("Watched schedule", "09:00", {
            schedule_id: "sched_varied",
            watch: { storageKey: "inbox", mode: "any_change" },
          }),
        ]),
      },
      files: {},
    }),
  },
  {
    name: "Live Mode sessions",
    place: { local: "corvanthe_halyx_live_sessions_v1" },
    value: () => [liveSession("live_varied", "varied session"), liveSession("live_other", "other session")],
    list: [],
    idKey: "id",
    shows: "Skills",
    views: [{ tab: "Define" }],
    batch: 8,
  },
  ...verdictCopies,
  {
    name: "action journal",
    place: { local: "corvanthe_halyx_action_journal_v1" },
    value: () =>
      [journalEntry("j_other", "Other journal goal"), journalEntry("j_varied", "Varied journal goal")].reverse(),
    list: [],
    idKey: "id",
    shows: "Other journal goal",
    views: [{ insights: "Journal" }],
    batch: 40,
  },
  {
    name: "Data Vault",
    place: { local: "corvanthe_halyx_data_vault_v1" },
    value: () => [vaultEntry("varied_key", "v1"), vaultEntry("other_vault_key", "v2")],
    list: [],
    idKey: "key",
    shows: "other_vault_key",
    views: [{ insights: "Data" }],
    batch: 60,
  },
  {
    name: "procedural memory (legacy key)",
    place: { local: "oruk_procedural_memory_v1" },
    value: () => [memory("mem_varied", "Varied task"), memory("mem_other", "Other memory task")],
    list: [],
    idKey: "id",
    shows: "Other memory task",
    views: [{ insights: "Memory" }],
    batch: 60,
  },
  {
    name: "procedural memory",
    place: { local: "corvanthe_halyx_procedural_memory_v1" },
    value: () => [memory("mem_varied", "Varied task"), memory("mem_other", "Other memory task")],
    list: [],
    idKey: "id",
    shows: "Other memory task",
    views: [{ insights: "Memory" }],
    batch: 60,
  },
  {
    name: "world model",
    place: { file: "settings.json", key: "corvanthe_halyx_desktop_world_v1" },
    value: worldState,
    list: ["locations"],
    idKey: "locationId",
    shows: "Other window",
    views: [{ header: "World Model library" }],
    batch: 40,
  },
  {
    name: "notifications",
    place: { local: "corvanthe_halyx_notifications_v1" },
    value: () =>
      [notification("ntf_other", "Other notification"), notification("ntf_varied", "Varied notification")].reverse(),
    list: [],
    idKey: "id",
    shows: "Other notification",
    views: [{ insights: "Alerts" }],
    batch: 60,
  },
  {
    name: "onboarding",
    place: { file: "onboarding.json", key: "corvanthe_halyx_onboarding_v1" },
    value: () => ({
      enabled: true,
      density: "standard",
      showFounderNote: true,
      steps: { define_goal: { status: "seen", at: T0 } },
      welcomeSeen: true,
    }),
    shows: "Skills",
    views: [{ tab: "Define" }, { tab: "Skills" }],
    // A tip drawn once the splash has gone is marked seen: guidance progress the views record.
    viewsWrite: true,
  },
  {
    name: "workspaces",
    place: { local: "corvanthe_halyx_environments_v1" },
    value: () => [environment("env_varied", "Varied workspace"), environment("env_other", "Other workspace")],
    list: [],
    idKey: "environmentId",
    shows: "Other workspace",
    views: [{ click: "Private Workspace" }],
    viewsWrite: true,
    batch: 30,
    write: ({ workspaces }) => workspaces.halyxEnvironmentService.rename("env_other", "Renamed workspace"),
  },
  {
    name: "workspace audit",
    place: { local: "corvanthe_halyx_environment_audit_v1" },
    value: () => [
      {
        eventId: "ev_varied",
        environmentId: "env_other",
        type: "started",
        payload: { a: 1 },
        createdAt: "2026-12-01T00:00:00Z",
      },
    ],
    list: [],
    idKey: "eventId",
    shows: "Other workspace",
    views: [{ click: "Private Workspace" }],
    viewsWrite: true,
    base: () => ({
      local: { corvanthe_halyx_environments_v1: JSON.stringify([environment("env_other", "Other workspace")]) },
      files: {},
    }),
    batch: 40,
  },
  {
    name: "active workspace",
    place: { local: "corvanthe_halyx_environment_active_v1" },
    value: () => ({ kind: "environment", environmentId: "env_other" }),
    // The record names where new missions run; varied, they run on the desktop instead.
    shows: "Runs in:",
    views: [{ tab: "Define" }],
    base: () => ({
      local: { corvanthe_halyx_environments_v1: JSON.stringify([environment("env_other", "Other workspace")]) },
      files: {},
    }),
  },
  {
    name: "workspace context",
    place: { workspace: "env_other", path: "files/context/index.json" },
    value: () => ({
      schema: "corvanthe-workspace-context-index-v1",
      environmentId: "env_other",
      updatedAt: "2026-12-01T00:00:00.000Z",
      entries: {
        varied_context: contextEntry("varied_context"),
        other_context_key: {
          ...contextEntry("other_context_key"),
          capturedAt: "2026-12-02T00:00:00.000Z",
        },
      },
    }),
    list: ["entries"],
    idKey: "key",
    shows: "other_context_key",
    views: [{ click: "Private Workspace" }, { click: "Details" }],
    viewsWrite: true,
    base: () => ({
      local: { corvanthe_halyx_environments_v1: JSON.stringify([environment("env_other", "Other workspace")]) },
      files: {},
      workspaceFiles: {
        "env_other/files/context/varied_context.txt": "varied text",
        "env_other/files/context/other_context_key.txt": "other text",
      },
    }),
    // The details list the newest eight entries only.
    batch: 6,
  },
  {
    name: "Tailor corpus index",
    place: { answer: "tailor_corpus_stats" },
    value: () => ({ files: 3, bytes: 2048, basePath: "/data/tailor/corpus" }),
    shows: "other-doc.md",
    views: [{ header: "Tailor" }],
    base: () => ({ local: {}, files: { "tailor.json": { corvanthe_halyx_org_model_v1: orgModel() } } }),
  },
  {
    name: "Tailor org model",
    place: { file: "tailor.json", key: "corvanthe_halyx_org_model_v1" },
    value: orgModel,
    list: ["documents"],
    idKey: "id",
    shows: "other-doc.md",
    views: [{ header: "Tailor" }],
    batch: 40,
    write: async ({ tailor: { orgModelService } }) => {
      orgModelService.update((state) => state.documents.push(tailorDocument("d_probe_write", { name: "probe.md" })));
      await orgModelService.flushSave();
    },
  },
  {
    name: "Tailor processes",
    place: { file: "tailor.json", key: "corvanthe_halyx_org_model_v1" },
    value: orgModel,
    list: ["processes"],
    idKey: "id",
    shows: "other-doc.md",
    views: [{ header: "Tailor" }],
    batch: 40,
    write: async ({ tailor: { orgModelService } }) => {
      orgModelService.update((state) => state.processes.push(orgProcess("Probe write process")));
      await orgModelService.flushSave();
    },
  },
  {
    name: "Tailor candidates",
    place: { file: "tailor.json", key: "corvanthe_halyx_mission_candidates_v1" },
    value: () => ({
      schemaVersion: 1,
      updatedAt: T0,
      candidates: [
        candidate("cand_varied", { title: "Varied candidate" }),
        candidate("cand_other", { title: "Other candidate" }),
      ],
    }),
    list: ["candidates"],
    idKey: "id",
    shows: "Other candidate",
    views: [{ header: "Tailor" }, { click: "Candidates" }],
    base: () => ({ local: {}, files: { "tailor.json": { corvanthe_halyx_org_model_v1: orgModel() } } }),
    batch: 40,
    write: async ({ tailorPanel: { missionCandidateService } }) => {
      missionCandidateService.importJson(JSON.stringify({ candidates: [candidate("cand_probe_write")] }));
      await missionCandidateService.flushSave();
    },
  },
  {
    name: "agent bridge grants",
    place: { file: "settings.json", key: "corvanthe_halyx_settings" },
    value: () => {
      const settings = defaultSettings() as unknown as Record<string, unknown>;
      delete settings.apiKeys;
      const bridge = settings.agentBridge as Record<string, unknown>;
      return { ...settings, agentBridge: { ...bridge, grants: { varied_agent: "act", other_agent: "observe" } } };
    },
    list: ["agentBridge", "grants"],
    shows: "other_agent",
    views: [{ settings: "Agent Bridge" }],
  },
  {
    name: "LLM usage",
    place: { local: "corvanthe_halyx_llm_usage_daily_v1" },
    value: () => [
      { date: "2026-12-16", tokens: 1200, calls: 3 },
      { date: "2026-12-15", tokens: 800, calls: 2 },
    ],
    list: [],
    idKey: "date",
    shows: "Skills",
    views: [{ insights: "Overview" }],
    batch: 28,
  },
  {
    name: "goal history (legacy key)",
    place: { local: "oruk_mission_goal_history_v1" },
    value: () => ["Varied goal", "Other goal"],
    list: [],
    shows: "Skills",
    views: [{ tab: "Define" }],
    batch: 60,
  },
  {
    name: "goal history",
    place: { local: "corvanthe_halyx_mission_goal_history_v1" },
    value: () => ["Varied goal", "Other goal"],
    list: [],
    shows: "Skills",
    views: [{ tab: "Define" }],
    batch: 60,
  },
];
