// Everything the app keeps on this machine, by category: the local-storage keys and store files
// that hold it, an inventory of sizes, a raw view and a per-category clear.

export interface DataCategory {
  id: DataCategoryId;
  label: string;
  description: string;
  /** The current key first, then legacy keys. */
  storageKeys: readonly string[];
  storeFile?: string;
  sensitivity?: string;
}

export type DataCategoryId =
  | "recordings"
  | "skills"
  | "missionHistory"
  | "schedules"
  | "verdicts"
  | "worldModel"
  | "proceduralMemory"
  | "systemLogs"
  | "liveSessions"
  | "goalHistory"
  | "actionJournal"
  | "notifications"
  | "missionQueue"
  | "llmUsage"
  | "workspaceArtifacts"
  | "settings"
  | "environments"
  | "tailor"
  | "environmentAudit";

const category = (
  id: DataCategoryId,
  label: string,
  storageKeys: string[],
  description: string,
  extra: { storeFile?: string; sensitivity?: string } = {},
): DataCategory => ({ id, label, description, storageKeys, ...extra });

export const dataRegistry: readonly DataCategory[] = [
  category(
    "recordings",
    "Macro recordings",
    ["corvanthe_halyx_recordings_v2", "corvanthe_halyx_recordings_v1"],
    "Recorded steps: window-relative coordinates, element anchors, typed text (secrets masked), delays.",
    {
      storeFile: "macros.json",
      sensitivity: "Typed text is stored verbatim unless captured in a password field (masked) or manually masked.",
    },
  ),
  category(
    "skills",
    "Skills",
    ["corvanthe_halyx_skills_v1"],
    "Distilled, parameterized mission plans with baseline traces, versions, and run stats.",
    { storeFile: "skills.json" },
  ),
  category(
    "missionHistory",
    "Mission history",
    ["corvanthe_halyx_mission_plan_history_v1"],
    "Compiled mission plans (goal text + step params).",
  ),
  category(
    "schedules",
    "Scheduled missions",
    ["corvanthe_halyx_scheduled_mission_jobs_v1"],
    "Recurrence rules and frozen plan snapshots for scheduled jobs.",
  ),
  category(
    "verdicts",
    "Verification verdicts",
    ["corvanthe_halyx_step_verdicts_v1"],
    "Per-step verification outcomes (pass/fail/inconclusive) from runs.",
    { storeFile: "verdicts.json" },
  ),
  category(
    "worldModel",
    "Desktop world model",
    ["corvanthe_halyx_desktop_world_v1"],
    "Window/program/site fingerprints, learned resolution priors, timeline of tracked activity.",
    { storeFile: "settings.json", sensitivity: "Contains window titles and site origins you tracked." },
  ),
  category(
    "proceduralMemory",
    "Procedural memory",
    ["corvanthe_halyx_procedural_memory_v1", "oruk_procedural_memory_v1"],
    'Learned "have I done this before" hints from completed runs.',
  ),
  category(
    "systemLogs",
    "System logs",
    ["corvanthe_halyx_system_logs_v1", "oruk_system_logs_v1"],
    "Captured console errors/warnings and app telemetry lines.",
  ),
  category(
    "liveSessions",
    "Live sessions",
    ["corvanthe_halyx_live_sessions_v1"],
    "Persisted Live Mode transcripts and macro drafts (last 10).",
    { sensitivity: "Chat transcripts may quote on-screen content you discussed." },
  ),
  category(
    "goalHistory",
    "Goal history",
    ["corvanthe_halyx_mission_goal_history_v1", "oruk_mission_goal_history_v1"],
    "Previously compiled mission goal texts (Ctrl+↑ recall).",
  ),
  category(
    "actionJournal",
    "Action journal",
    ["corvanthe_halyx_action_journal_v1"],
    'Per-run "what changed" journals: window churn, navigations, typed-char counts.',
  ),
  category(
    "notifications",
    "Notifications",
    ["corvanthe_halyx_notifications_v1"],
    "The in-app notification feed (run/schedule/queue events).",
  ),
  category(
    "missionQueue",
    "Mission queue",
    ["corvanthe_halyx_mission_queue_v1"],
    "Queued batch-run items and their outcomes.",
  ),
  category(
    "llmUsage",
    "LLM usage totals",
    ["corvanthe_halyx_llm_usage_daily_v1"],
    "Estimated per-day token counts (local estimate; no provider data).",
  ),
  category(
    "workspaceArtifacts",
    "Workspace artifacts",
    ["corvanthe_halyx_workspace_artifacts_v1", "oruk_workspace_artifacts_v1"],
    "Phase outputs captured into the workspace during runs.",
  ),
  category(
    "settings",
    "Settings",
    ["corvanthe_halyx_settings", "oruk_settings"],
    "API keys, model routing, verification and world-model preferences.",
    { storeFile: "settings.json" },
  ),
  category(
    "environments",
    "Private Workspaces",
    ["corvanthe_halyx_environments_v1", "corvanthe_halyx_environment_active_v1"],
    "Workspace records (name, browser, debug port, host-access grants, account labels) and the active target. Browser profiles and files live under <app-data>/environments/<id>/ — delete a workspace from the left panel to remove those.",
    {
      sensitivity:
        "Holds account LABELS and username hints only — never passwords. Grants name exact host file paths you approved.",
    },
  ),
  category(
    "tailor",
    "Tailor org model",
    ["corvanthe_halyx_org_model_v1", "corvanthe_halyx_mission_candidates_v1"],
    "Collections, the document index (names, paths, hashes, extraction status), synthesized processes/entities with citations, mission candidates and their window bindings. Extracted document TEXT lives as files under <app-data>/tailor/corpus/ — never in localStorage.",
    {
      storeFile: "tailor.json",
      sensitivity:
        "May contain confidential company documents (quotes from SOPs, runbooks, contracts) and the file paths you imported. Credentials are masked at import; clear removes the index AND the corpus files.",
    },
  ),
  category(
    "environmentAudit",
    "Private Workspace audit log",
    ["corvanthe_halyx_environment_audit_v1"],
    "Workspace timeline: created/started/stopped, host-access requests, grants, receipts, foreground takeovers.",
    { sensitivity: "Contains the host file paths that were requested or approved." },
  ),
];

export interface InventoryRow extends DataCategory {
  entryCount: number;
  approxBytes: number;
}

export type RegistryStorage = Pick<Storage, "getItem" | "removeItem">;

/**
 * Where a category's data lives only in a store file (the shell keeps settings and the world
 * model in "settings.json"), its key there: read when its local keys are empty.
 */
export interface StoreFileReader {
  read(categoryId: DataCategoryId): Promise<string | null>;
}

function countEntries(text: string): number {
  try {
    const value: unknown = JSON.parse(text);
    return Array.isArray(value) ? value.length : 1;
  } catch {
    return 1;
  }
}

function localTexts(categoryOf: DataCategory, storage: RegistryStorage | undefined): (string | null)[] {
  return categoryOf.storageKeys.map((key) => {
    try {
      return storage?.getItem(key) ?? null;
    } catch {
      return null;
    }
  });
}

/** The first text a category holds: a local key, else its store-file copy. */
async function firstText(
  entry: DataCategory,
  storage: RegistryStorage | undefined,
  storeFile?: StoreFileReader,
): Promise<{ text: string | null; bytes: number }> {
  const texts = localTexts(entry, storage);
  const bytes = texts.reduce((sum, text) => sum + (text?.length ?? 0), 0);
  const first = texts.find((text) => text !== null && text !== "") ?? null;
  if (first !== null || !storeFile) return { text: first, bytes };
  const stored = await storeFile.read(entry.id).catch(() => null);
  return { text: stored, bytes: stored?.length ?? 0 };
}

export async function summarizeDataCategories(
  storage: RegistryStorage | undefined,
  storeFile?: StoreFileReader,
): Promise<InventoryRow[]> {
  return Promise.all(
    dataRegistry.map(async (entry) => {
      const { text, bytes } = await firstText(entry, storage, storeFile);
      return { ...entry, entryCount: text ? countEntries(text) : 0, approxBytes: bytes };
    }),
  );
}

const MASK = "••••••••";

/** The settings' API keys never show in the raw view: a set key reads as a mask. */
function maskedSettings(value: unknown): unknown {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return value;
  const record = value as Record<string, unknown>;
  const keys = record.apiKeys;
  if (typeof keys !== "object" || keys === null || Array.isArray(keys)) return value;
  const masked = Object.fromEntries(
    Object.entries(keys as Record<string, unknown>).map(([name, key]) => [
      name,
      typeof key === "string" && key !== "" ? MASK : key,
    ]),
  );
  return { ...record, apiKeys: masked };
}

/** The category's JSON re-indented by two spaces, as stored when it does not parse, or null. */
export async function readDataCategoryJson(
  id: string,
  storage: RegistryStorage | undefined,
  storeFile?: StoreFileReader,
): Promise<string | null> {
  const entry = dataRegistry.find((item) => item.id === id);
  if (!entry) return null;
  const { text } = await firstText(entry, storage, storeFile);
  if (!text) return null;
  try {
    const value: unknown = JSON.parse(text);
    return JSON.stringify(entry.id === "settings" ? maskedSettings(value) : value, null, 2);
  } catch {
    // Unparsable settings could still hold a key in the clear.
    return entry.id === "settings" ? MASK : text;
  }
}

/**
 * The owners' clears: clearing only local keys would be undone by the owner's next save or by
 * the store file's hydration, so each owner empties its memory, keys and store copy.
 */
export type CategoryClears = Partial<Record<DataCategoryId, () => unknown>>;

/** Clears a category; false for an unknown id or a failure. */
export async function clearDataCategory(
  id: string,
  clears: CategoryClears,
  storage: RegistryStorage | undefined,
): Promise<boolean> {
  const entry = dataRegistry.find((item) => item.id === id);
  if (!entry) return false;
  try {
    const owner = clears[entry.id];
    if (owner) await owner();
    else for (const key of entry.storageKeys) storage?.removeItem(key);
    return true;
  } catch {
    return false;
  }
}

/** "{n} B", "{n} KB" with one decimal, or "{n} MB" with two. */
export function formatBytes(n: number): string {
  if (n < 1024) return `${n} B`;
  if (n < 1_048_576) return `${(n / 1024).toFixed(1)} KB`;
  return `${(n / 1_048_576).toFixed(2)} MB`;
}
