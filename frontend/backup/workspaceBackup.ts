// The workspace backup: one JSON file with the user's saved work and, on request, preferences —
// never API keys — and its restore, which merges each section into the service that owns it.
// A backup file is outside input: every section is checked by its owner before it changes anything.

import type { VerdictLogEntry } from "../plan/verdicts";
import type { KeyStorageKind } from "../settings/settingsService";
import { RESTORED_KEYS_LAST, changedPrivacyFields } from "./restoreQuestions";
import { errorText } from "../common/errorText";

export const BACKUP_SCHEMA = "corvanthe-workspace-backup-v1";
export const NOT_A_BACKUP = "Not a Corvanthe Halyx workspace backup file.";

/** An owner's import answer: a count when it worked, its error text when not; `empty` when it had nothing to merge. */
type ImportAnswer = { ok: boolean; count?: number; error?: string; empty?: boolean };

const countOf = (answer: ImportAnswer) => answer.count ?? 0;
const failureOf = (answer: ImportAnswer) => answer.error ?? "The import failed.";

/** What the backup reads and restores, owner by owner; the composition hands in the real services. */
export interface BackupOwners {
  /** The recordings section may be read off the page, so its import may answer later. */
  recordings: { exportJson(): string; importRecordings(text: string): ImportAnswer | Promise<ImportAnswer> };
  skills: { exportJson(): string; importEntries(text: string): ImportAnswer };
  history: {
    exportJson(): string;
    importEntries(text: string): ImportAnswer | { ok: true; count: number; total: number };
  };
  schedules: { exportJson(): string; importJson(text: string): ImportAnswer };
  routines: { list(): readonly unknown[]; mergeImported(values: readonly unknown[]): number };
  memory: { exportJson(): string; importJson(text: string): { imported: number } };
  verdicts: {
    list(): readonly VerdictLogEntry[];
    append(entry: VerdictLogEntry): void;
    /** The valid entries of a stored value. */
    read(value: unknown): VerdictLogEntry[];
  };
  environments?: { count(): number; exportJson(): string; importJson(text: string): ImportAnswer };
  tailor?: {
    /** Whether the loaded organisation model holds documents or processes. */
    hasContent(): Promise<boolean>;
    /** The documents of the loaded organisation model. */
    documentCount(): Promise<number>;
    exportOrgModel(): string;
    exportCandidates(): string;
    /** Replaces the model with a checked state; false when the state is refused. */
    replaceOrgModel(state: unknown): boolean;
    importCandidates(text: string): ImportAnswer;
  };
  world: {
    load(): Promise<unknown>;
    /** Saves a state that passes the world model's own check; false when it is refused. */
    replace(state: unknown): boolean;
    /** Whether the loaded world model holds anything a replace would lose. */
    hasContent(): Promise<boolean>;
  };
  settings: {
    get(): Record<string, unknown>;
    update(patch: Record<string, unknown>): Promise<void>;
    /** The model-endpoint hosts a restored address would send calls to that need the user's yes. */
    hostsNeedingConfirmation(restored: Record<string, unknown>): string[];
    /** Where keys are kept, so the answer can say how long restored ones last. */
    keyStorage(): KeyStorageKind;
  };
  now(): number;
  /**
   * Resolves once what the restored sections changed is written: the services write a moment after
   * a change, and "Your data" reads the sizes from storage right after the restore answers.
   */
  written?(sections: ReadonlySet<string>): Promise<void>;
}

export interface BackupOptions {
  includeSettings?: boolean;
  includeWorldModel?: boolean;
}

export interface RestoreOptions {
  /** Asks before model calls go to a new host; automatic snapshots restore without asking. */
  confirmHost?: (host: string) => Promise<boolean>;
  /** Asks before the file's API keys replace the user's; without it the keys are not used. */
  confirmKeys?: (providers: string[]) => Promise<boolean>;
  /**
   * Asks before a non-empty organisation model (`documents`) or world model is replaced; without it
   * (an automatic snapshot, whose own question says so) they are replaced.
   */
  confirmReplace?: (what: { documents?: number; worldModel: boolean }) => Promise<boolean>;
}

export const KEPT = "kept";

export interface RestoreResult {
  section: string;
  ok: boolean;
  detail: string;
}

export interface RestoreAnswer {
  ok: boolean;
  results: RestoreResult[];
  error?: string;
}

export interface WorkspaceBackup {
  schema: typeof BACKUP_SCHEMA;
  exportedAt: number;
  sections: Record<string, unknown>;
}

const API_KEY_NAMES = ["google", "anthropic", "openai", "openCodeGo", "openRouter", "corvanthe", "openAiCompatible"];

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

/** The settings a backup carries: keys blanked, the runtime credential and the bridge left out. */
function portableSettings(record: Record<string, unknown>): Record<string, unknown> {
  const copy = structuredClone(record);
  copy.apiKeys = Object.fromEntries(API_KEY_NAMES.map((name) => [name, ""]));
  if (isObject(copy.corvantheRuntime)) delete copy.corvantheRuntime.defaultCredential;
  delete copy.agentBridge;
  return copy;
}

export async function buildWorkspaceBackup(
  owners: BackupOwners,
  options: BackupOptions = {},
): Promise<WorkspaceBackup> {
  const sections: Record<string, unknown> = {
    recordings: owners.recordings.exportJson(),
    skills: owners.skills.exportJson(),
    missionHistory: owners.history.exportJson(),
    schedules: owners.schedules.exportJson(),
    proceduralMemory: owners.memory.exportJson(),
    verdicts: structuredClone(owners.verdicts.list()),
  };
  const routines = owners.routines.list();
  if (routines.length > 0) sections.routines = JSON.stringify({ routines }, null, 2);
  try {
    if (owners.environments && owners.environments.count() > 0)
      sections.environments = owners.environments.exportJson();
  } catch {
    // A failing export leaves its section out; the rest of the backup stands.
  }
  try {
    if (owners.tailor && (await owners.tailor.hasContent())) {
      sections.tailorOrgModel = owners.tailor.exportOrgModel();
      sections.tailorCandidates = owners.tailor.exportCandidates();
    }
  } catch {
    delete sections.tailorOrgModel;
    delete sections.tailorCandidates;
  }
  if (options.includeWorldModel !== false) {
    try {
      sections.worldModel = structuredClone(await owners.world.load());
    } catch {
      // The world model stays out of this backup.
    }
  }
  if (options.includeSettings) sections.settings = portableSettings(owners.settings.get());
  return { schema: BACKUP_SCHEMA, exportedAt: owners.now(), sections };
}

export async function exportWorkspaceBackup(owners: BackupOwners, options: BackupOptions = {}): Promise<string> {
  return JSON.stringify(await buildWorkspaceBackup(owners, options), null, 2);
}

/** An export whose first list (recordings, entries, schedules, skills) is empty has nothing to merge. */
function isEmptyExport(text: string): boolean {
  try {
    const value: unknown = JSON.parse(text);
    if (!isObject(value)) return false;
    const field = ["recordings", "entries", "schedules", "skills"].find((name) => name in value);
    return field !== undefined && Array.isArray(value[field]) && value[field].length === 0;
  } catch {
    return false;
  }
}

const parsed = (text: unknown): unknown => {
  if (typeof text !== "string") return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
};

export async function importWorkspaceBackup(
  owners: BackupOwners,
  text: string,
  options: RestoreOptions = {},
): Promise<RestoreAnswer> {
  const file = parsed(text);
  if (!isObject(file) || file.schema !== BACKUP_SCHEMA || !isObject(file.sections))
    return { ok: false, results: [], error: NOT_A_BACKUP };
  const sections = file.sections;
  const results: RestoreResult[] = [];
  const note = (section: string, ok: boolean, detail: string) => results.push({ section, ok, detail });
  const attempt = async (section: string, work: () => Promise<void> | void) => {
    try {
      await work();
    } catch (error) {
      note(section, false, errorText(error));
    }
  };

  // The recordings section is parsed by its owner alone (off the page where it can be), which
  // says itself when it holds nothing to merge.
  const imports: [string, (text: string) => ImportAnswer | Promise<ImportAnswer>, string, "owner" | "here"][] = [
    ["recordings", (t) => owners.recordings.importRecordings(t), "recording(s)", "owner"],
    ["skills", (t) => owners.skills.importEntries(t), "skill(s)", "here"],
    ["missionHistory", (t) => owners.history.importEntries(t), "entrie(s)", "here"],
    ["schedules", (t) => owners.schedules.importJson(t), "schedule(s)", "here"],
  ];
  for (const [section, run, unit, emptyCheck] of imports) {
    const value = sections[section];
    if (typeof value !== "string" || (emptyCheck === "here" && isEmptyExport(value))) continue;
    await attempt(section, async () => {
      const answer = await run(value);
      if (answer.empty) return;
      note(section, answer.ok, answer.ok ? `${countOf(answer)} ${unit}` : failureOf(answer));
    });
  }

  const routines = parsed(sections.routines);
  if (isObject(routines) && Array.isArray(routines.routines) && routines.routines.length > 0)
    await attempt("routines", () => {
      note("routines", true, `${owners.routines.mergeImported(routines.routines as unknown[])} routine(s)`);
    });

  const memory = parsed(sections.proceduralMemory);
  if (Array.isArray(memory) && memory.length > 0)
    await attempt("proceduralMemory", () => {
      const { imported } = owners.memory.importJson(sections.proceduralMemory as string);
      note("proceduralMemory", true, `${imported} memorie(s) merged`);
    });

  const environments = parsed(sections.environments);
  if (
    owners.environments &&
    isObject(environments) &&
    Array.isArray(environments.environments) &&
    environments.environments.length > 0
  )
    await attempt("environments", () => {
      const answer = owners.environments!.importJson(sections.environments as string);
      note(
        "environments",
        answer.ok,
        answer.ok
          ? `${countOf(answer)} workspace(s) merged (start them to recreate their browsers)`
          : failureOf(answer),
      );
    });

  const orgModel = parsed(sections.tailorOrgModel);
  const replacesOrgModel = owners.tailor !== undefined && isObject(orgModel) && isObject(orgModel.state);
  const replacesWorld = isObject(sections.worldModel);
  const keep = await keptModels(owners, { orgModel: replacesOrgModel, world: replacesWorld }, options);
  if (keep.orgModel) {
    note("tailorOrgModel", true, KEPT);
    if (typeof sections.tailorCandidates === "string") note("tailorCandidates", true, KEPT);
  } else if (replacesOrgModel && isObject(orgModel))
    await attempt("tailorOrgModel", () => {
      const accepted = owners.tailor!.replaceOrgModel(orgModel.state);
      note(
        "tailorOrgModel",
        accepted,
        accepted
          ? "replaced (re-import documents to rebuild corpus text)"
          : "The organisation model in this backup is not valid.",
      );
    });

  // Candidates belong to the model beside them: a kept model keeps its own.
  if (owners.tailor && !keep.orgModel && typeof sections.tailorCandidates === "string")
    await attempt("tailorCandidates", () => {
      const answer = owners.tailor!.importCandidates(sections.tailorCandidates as string);
      if (!answer.ok) note("tailorCandidates", false, failureOf(answer));
      else if (countOf(answer) > 0) note("tailorCandidates", true, `${countOf(answer)} candidate(s) merged`);
    });

  if (Array.isArray(sections.verdicts) && sections.verdicts.length > 0)
    await attempt("verdicts", () => {
      const key = (entry: VerdictLogEntry) => [entry.runId, entry.stepId, entry.ts].join("|");
      const stored = new Set(owners.verdicts.list().map(key));
      let merged = 0;
      for (const entry of owners.verdicts.read(sections.verdicts)) {
        if (stored.has(key(entry))) continue;
        stored.add(key(entry));
        owners.verdicts.append(entry);
        merged += 1;
      }
      note("verdicts", true, `${merged} verdict(s) merged`);
    });

  if (keep.world) note("worldModel", true, KEPT);
  else if (isObject(sections.worldModel))
    await attempt("worldModel", async () => {
      await owners.world.load();
      const accepted = owners.world.replace(sections.worldModel);
      note("worldModel", accepted, accepted ? "replaced" : "The desktop world model in this backup is not valid.");
    });

  if (isObject(sections.settings))
    await attempt("settings", () =>
      restoreSettings(owners, sections.settings as Record<string, unknown>, options, note),
    );

  try {
    await owners.written?.(new Set(results.filter((result) => result.ok).map((result) => result.section)));
  } catch {
    // A failed write is the owner's to report; the sections were restored in memory.
  }
  return { ok: results.length > 0 && results.every((result) => result.ok), results };
}

/** Which of the two models the user chose to keep; a question failing to be asked keeps both. */
async function keptModels(
  owners: BackupOwners,
  replaces: { orgModel: boolean; world: boolean },
  options: RestoreOptions,
): Promise<{ orgModel: boolean; world: boolean }> {
  const replaceAll = { orgModel: false, world: false };
  if (!options.confirmReplace || (!replaces.orgModel && !replaces.world)) return replaceAll;
  try {
    const orgFull = replaces.orgModel && (await owners.tailor!.hasContent());
    const worldFull = replaces.world && (await owners.world.hasContent());
    if (!orgFull && !worldFull) return replaceAll;
    const documents = orgFull ? await owners.tailor!.documentCount() : undefined;
    if (await options.confirmReplace({ documents, worldModel: worldFull })) return replaceAll;
    return { orgModel: orgFull, world: worldFull };
  } catch {
    return { orgModel: replaces.orgModel, world: replaces.world };
  }
}

async function restoreSettings(
  owners: BackupOwners,
  restored: Record<string, unknown>,
  options: RestoreOptions,
  note: (section: string, ok: boolean, detail: string) => void,
): Promise<void> {
  const current = owners.settings.get();
  const before = structuredClone(current);
  const patch = structuredClone(restored);
  const { apiKeys } = patch;
  delete patch.apiKeys;
  const suffixes: string[] = [];
  // The bridge's access is granted only in its own tab, never by a file.
  if ("agentBridge" in patch) delete patch.agentBridge;
  if (JSON.stringify(restored.agentBridge ?? current.agentBridge) !== JSON.stringify(current.agentBridge))
    suffixes.push("agent bridge kept");
  // The runtime credential never travels in a backup; the stored one stays.
  if (isObject(patch.corvantheRuntime)) delete patch.corvantheRuntime.defaultCredential;
  const hosts = owners.settings.hostsNeedingConfirmation(patch);
  if (hosts.length > 0) {
    let allowed = true;
    for (const host of hosts) if (allowed && options.confirmHost) allowed = await options.confirmHost(host);
    if (!allowed) {
      for (const section of ["corvantheRuntime", "openAiCompatible"]) {
        const value = patch[section];
        if (isObject(value)) delete value.baseUrl;
      }
      suffixes.push("model endpoints kept");
    }
  }
  const keys = isObject(apiKeys)
    ? Object.fromEntries(Object.entries(apiKeys).filter(([, value]) => typeof value === "string" && value.trim()))
    : {};
  const providers = Object.keys(keys).filter((name) => API_KEY_NAMES.includes(name));
  // Someone else's keys would bill and log the user's prompts under their account: only on a yes.
  const withKeys = providers.length > 0 && options.confirmKeys !== undefined && (await options.confirmKeys(providers));
  if (withKeys) patch.apiKeys = Object.fromEntries(providers.map((name) => [name, keys[name]]));
  await owners.settings.update(patch);
  const changed = changedPrivacyFields(before, owners.settings.get());
  if (changed.length > 0) suffixes.push(`privacy settings changed: ${changed.join(", ")}`);
  const keysLine = withKeys ? `with API keys${RESTORED_KEYS_LAST[owners.settings.keyStorage()]}` : "without API keys";
  note("settings", true, `${keysLine}${suffixes.map((s) => ` · ${s}`).join("")}`);
}
