// The one settings record of the app. In the desktop shell it lives in the store file
// "settings.json"; in a plain browser in local storage. Provider keys live in the shell's protected
// credential storage, in a plain browser in memory for the page. Where the shell has no keyring,
// the keys an earlier version left in "settings.json" stay there (the only copy that outlives the
// session), and no other key is written to the file.

import { reportToLog } from "../common/logSink";
import {
  CREDENTIAL_NAMES,
  type CredentialName,
  type CredentialSnapshot,
  type StoreHandle,
  type StoreLoadOptions,
} from "../shell/native";
import { normalizeRuntimeBaseUrl } from "./baseUrls";
import {
  type AgentBridgeSettings,
  type ApiKeys,
  type AppSettings,
  DEFAULT_PINNED_CATEGORIES,
  DEFAULT_SETTINGS,
  type RoutedTask,
  SECTION_NAMES,
  type SettingsPatch,
  type VerificationEnforcement,
  type VerificationPolicy,
  defaultSettings,
  mergeSection,
  normalizeApiKeys,
  normalizeStoredRecord,
  storedApiKeys,
  withoutApiKeys,
} from "./settingsRecord";
import { ListenerSet } from "../common/listenerSet";
import { errorText } from "../common/errorText";

export const SETTINGS_STORE_FILE = "settings.json";
export const SETTINGS_KEY = "corvanthe_halyx_settings";
export const LEGACY_SETTINGS_KEY = "oruk_settings";

export type SettingsListener = (settings: AppSettings) => void;

/** Where provider keys are kept: protected storage, the shell's memory for the session, or the page's memory. */
export type KeyStorageKind = "protected" | "session" | "page";

export interface KeyVault {
  getAll(): Promise<CredentialSnapshot>;
  set(name: CredentialName, value: string): Promise<void>;
  delete(name: CredentialName): Promise<void>;
}

export interface SettingsDeps {
  isShell: () => boolean;
  openStore: (path: string, options: StoreLoadOptions) => Promise<StoreHandle>;
  vault: KeyVault;
  storage: () => Storage | undefined;
}

interface StoredRecord {
  value: unknown;
  key: typeof SETTINGS_KEY | typeof LEGACY_SETTINGS_KEY;
}

// The legacy record is read only when the current key is absent; a null value is no record.
function storedRecord(value: unknown, key: StoredRecord["key"]): StoredRecord | null {
  return value === undefined || value === null ? null : { value, key };
}

export class SettingsService {
  private record: AppSettings = defaultSettings();
  // One failing reader must not keep the others from the new record.
  private readonly listeners = new ListenerSet<AppSettings>((error) =>
    console.error("settingsService listener failed:", error),
  );
  private loading: Promise<void> | null = null;
  private store: StoreHandle | null = null;
  private shell = false;
  /** The key values the credential storage is known to hold; a save writes only what differs. */
  private secured: Partial<ApiKeys> = {};
  private keyKind: KeyStorageKind = "page";
  /** The keys the settings file holds while no keyring answers: kept in it until one does. */
  private fileKeys: Partial<ApiKeys> = {};

  constructor(private readonly deps: SettingsDeps) {}

  ensureLoaded(): Promise<void> {
    this.loading ??= this.load();
    return this.loading;
  }

  getSettings(): AppSettings {
    return { ...this.record };
  }

  /** Where the provider keys are kept, so the place where keys are entered can say how long they last. */
  keyStorage(): KeyStorageKind {
    return this.keyKind;
  }

  /** The keys the settings file keeps because no keyring answered (empty once one holds them). */
  keysKeptInFile(): Partial<ApiKeys> {
    return { ...this.fileKeys };
  }

  subscribe = (listener: SettingsListener): (() => void) => this.listeners.subscribeWithCurrent(listener, this.record);

  async updateSettings(patch: SettingsPatch): Promise<void> {
    const current = this.record;
    const next = { ...current } as Record<string, unknown>;
    const source = patch as Record<string, unknown>;
    for (const name of SECTION_NAMES) {
      if (!(name in source)) continue;
      if (name === "apiKeys") next.apiKeys = normalizeApiKeys(current.apiKeys, source.apiKeys);
      else if (name === "modelRouting")
        next.modelRouting = mergeSection(name, current.modelRouting, source.modelRouting);
      else next[name] = mergeSection(name, structuredClone(DEFAULT_SETTINGS[name]), current[name], source[name]);
    }
    await this.commit(next as unknown as AppSettings, current);
  }

  async setModelOverride(model: string | null): Promise<void> {
    // Trimmed: a model id with blanks around it reaches providers as an unknown model.
    const value = typeof model === "string" && model.trim() ? model.trim() : null;
    const current = this.record;
    if ((current.modelRouting.override ?? null) === value) return;
    await this.commit({ ...current, modelRouting: { ...current.modelRouting, override: value } }, current);
  }

  resolveModelForTask(task: RoutedTask): string {
    const routing = this.record.modelRouting;
    const override = routing.override;
    if (typeof override === "string" && override.trim()) return override;
    return routing[task];
  }

  resolveCorvantheBaseUrl(): string {
    return normalizeRuntimeBaseUrl(this.record.corvantheRuntime.baseUrl);
  }

  resolveVerification(policy?: VerificationPolicy): {
    enforcement: VerificationEnforcement;
    policy: VerificationPolicy;
  } {
    const section = this.record.verification;
    return {
      enforcement: section.enforcement || "shadow",
      policy: policy ?? (section.policy || "standard"),
    };
  }

  resolveAgentBridge(): AgentBridgeSettings {
    const section = { ...DEFAULT_SETTINGS.agentBridge, ...this.record.agentBridge };
    const grants =
      section.grants && typeof section.grants === "object" && !Array.isArray(section.grants) ? section.grants : {};
    return {
      ...section,
      grants: { ...grants },
      pinnedCategories: Array.isArray(section.pinnedCategories)
        ? [...section.pinnedCategories]
        : [...DEFAULT_PINNED_CATEGORIES],
    };
  }

  // -------------------------------------------------------------------------------------------

  private async commit(next: AppSettings, previous: AppSettings): Promise<void> {
    this.record = next;
    try {
      await this.save(next);
    } catch (error: unknown) {
      // Readers must not see a record that is not on disk: go back and say why.
      this.record = previous;
      reportToLog("error", "settings", "Saving settings failed; the change was not applied", errorText(error));
      throw error;
    }
    this.listeners.notify(this.record);
  }

  private async load(): Promise<void> {
    this.shell = this.deps.isShell();
    let stored: StoredRecord | null = null;
    try {
      stored = this.shell ? await this.readFromStore() : this.readFromStorage();
    } catch {
      stored = null;
    }
    const fileKeys = stored ? storedApiKeys(stored.value) : null;
    const vaultKeys = await this.readVault();
    const keys = normalizeApiKeys(fileKeys ?? {});
    for (const name of CREDENTIAL_NAMES) {
      const held = (vaultKeys[name] ?? "").trim();
      if (held) keys[name] = held; // a key already in the credential storage wins
    }
    this.record = stored ? normalizeStoredRecord(stored.value) : defaultSettings();
    this.record.apiKeys = keys;
    if (!stored || !fileKeys) return;
    // Keys leave the file only for a store that outlives the session.
    if (this.keyKind === "session") this.fileKeys = nonEmptyKeys(normalizeApiKeys(fileKeys));
    else await this.migrateKeys(stored);
  }

  private async readFromStore(): Promise<StoredRecord | null> {
    const store = await this.deps.openStore(SETTINGS_STORE_FILE, {
      defaults: { [SETTINGS_KEY]: withoutApiKeys(DEFAULT_SETTINGS) },
      autoSave: true,
    });
    this.store = store;
    if (store.movedAside) {
      reportToLog(
        "warn",
        "settings",
        "The settings file could not be read; it was kept aside and the defaults are in use",
        `Kept as ${store.movedAside}`,
      );
    }
    const current = await store.get<unknown>(SETTINGS_KEY);
    if (current !== undefined) return storedRecord(current, SETTINGS_KEY);
    return storedRecord(await store.get<unknown>(LEGACY_SETTINGS_KEY), LEGACY_SETTINGS_KEY);
  }

  /** A current record that does not parse throws: the load then keeps the defaults and writes nothing. */
  private readFromStorage(): StoredRecord | null {
    const storage = this.deps.storage();
    if (!storage) return null;
    const current = storage.getItem(SETTINGS_KEY);
    if (current !== null) return storedRecord(JSON.parse(current), SETTINGS_KEY);
    const legacy = storage.getItem(LEGACY_SETTINGS_KEY);
    return legacy === null ? null : storedRecord(JSON.parse(legacy), LEGACY_SETTINGS_KEY);
  }

  private async readVault(): Promise<Partial<ApiKeys>> {
    if (!this.shell) {
      this.keyKind = "page";
      return {};
    }
    try {
      const snapshot = await this.deps.vault.getAll();
      this.keyKind = snapshot.persistent ? "protected" : "session";
      this.secured = { ...snapshot.keys };
      return snapshot.keys;
    } catch {
      this.keyKind = "session";
      return {};
    }
  }

  /** Moves keys of a record saved by an earlier version into the credential storage, then cleans the record. */
  private async migrateKeys(stored: StoredRecord): Promise<void> {
    try {
      await this.writeChangedKeys(this.record.apiKeys);
    } catch (error: unknown) {
      // The keys stay in the old record (and in memory) until a later save can secure them.
      reportToLog(
        "error",
        "settings",
        "Moving provider keys to protected storage failed; they stay where they were",
        errorText(error),
      );
      return;
    }
    try {
      if (stored.key === LEGACY_SETTINGS_KEY) await this.rewriteLegacy(stored.value);
      await this.save(this.record);
    } catch (error: unknown) {
      reportToLog("error", "settings", "Saving the cleaned settings record failed", errorText(error));
    }
  }

  private async rewriteLegacy(legacy: unknown): Promise<void> {
    const cleaned = withoutApiKeys(legacy as object);
    if (this.shell) {
      await this.store?.set(LEGACY_SETTINGS_KEY, cleaned);
    } else {
      try {
        this.deps.storage()?.setItem(LEGACY_SETTINGS_KEY, JSON.stringify(cleaned));
      } catch {
        // Storage full or unreadable: nothing more can be done from a page.
      }
    }
  }

  private async writeChangedKeys(keys: ApiKeys): Promise<void> {
    if (!this.shell) return; // a plain browser keeps keys in this page's memory only
    for (const name of CREDENTIAL_NAMES) {
      const value = keys[name];
      if ((this.secured[name] ?? "") === value) continue;
      if (value) await this.deps.vault.set(name, value);
      else await this.deps.vault.delete(name);
      this.secured[name] = value;
    }
  }

  private async save(record: AppSettings): Promise<void> {
    if (!this.shell) {
      try {
        this.deps.storage()?.setItem(SETTINGS_KEY, JSON.stringify(withoutApiKeys(record)));
      } catch {
        // A full or blocked local storage keeps the record for this page only.
      }
      return;
    }
    // Keys first: the record on disk loses a key only once the credential storage holds it.
    await this.writeChangedKeys(record.apiKeys);
    if (!this.store) throw new Error("The settings file is not open.");
    await this.store.set(SETTINGS_KEY, this.fileRecord(record));
    await this.store.save();
  }

  /** The record as the file holds it: no keys, or while no keyring answers the ones it held (a cleared one goes). */
  private fileRecord(record: AppSettings): Record<string, unknown> {
    const rest = withoutApiKeys(record);
    for (const name of CREDENTIAL_NAMES) if (!record.apiKeys[name]) delete this.fileKeys[name];
    return Object.keys(this.fileKeys).length === 0 ? rest : { ...rest, apiKeys: { ...this.fileKeys } };
  }
}

function nonEmptyKeys(keys: ApiKeys): Partial<ApiKeys> {
  const held: Partial<ApiKeys> = {};
  for (const name of CREDENTIAL_NAMES) if (keys[name]) held[name] = keys[name];
  return held;
}
