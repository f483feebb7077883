// The settings record: its twelve sections, their defaults, and the normalisation that every
// stored or merged record passes before it is held in memory.

import { DEFAULT_RUNTIME_BASE_URL, normalizeCompatBaseUrl, normalizeRuntimeBaseUrl } from "./baseUrls";

export interface ApiKeys {
  google: string;
  anthropic: string;
  openai: string;
  openCodeGo: string;
  openRouter: string;
  corvanthe: string;
  openAiCompatible: string;
}

export interface CorvantheRuntimeSettings {
  baseUrl: string;
  appId?: string;
  /** Bearer credential sent to the runtime when no secret key is set. */
  defaultCredential: string;
  [extra: string]: unknown;
}

export interface OpenAiCompatibleSettings {
  label: string;
  baseUrl: string;
  models: string[];
  [extra: string]: unknown;
}

export type RoutedTask = "planning" | "vision" | "reasoning";

export interface ModelRoutingSettings {
  planning: string;
  vision: string;
  reasoning: string;
  override: string | null;
  [extra: string]: unknown;
}

export interface WorldModelSettings {
  enabled: boolean;
  matrixBudgetChars: number;
  adaptiveResolution: boolean;
  [extra: string]: unknown;
}

export type VerificationEnforcement = "off" | "shadow" | "enforce";
export type VerificationPolicy = "lenient" | "standard" | "strict";

export interface VerificationSettings {
  enforcement: VerificationEnforcement;
  policy: VerificationPolicy;
  [extra: string]: unknown;
}

export interface NotificationSettings {
  osEscalation: boolean;
  dailyTokenAlert: number;
  [extra: string]: unknown;
}

export interface BackupSettings {
  auto: boolean;
  intervalMinutes: number;
  keep: number;
  [extra: string]: unknown;
}

export interface BrowserAutomationSettings {
  cdpEnabled: boolean;
  port: number;
  [extra: string]: unknown;
}

export interface AutomationSettings {
  visionClick: boolean;
  dialogHandling: "auto" | "ask" | "off";
  [extra: string]: unknown;
}

export interface TailorSettings {
  synthesisBudgetTokens: number;
  watchIntervalMinutes: number;
  cloudAllowed: boolean;
  injectOrgMatrix: boolean;
  matrixBudgetChars: number;
  learnFromUse?: boolean;
  describeTourScreens?: boolean;
  conversationValueThreshold?: number;
  conversationImportCap?: number;
  [extra: string]: unknown;
}

export type AgentTier = "observe" | "act" | "autonomous";

export interface AgentBridgeSettings {
  enabled: boolean;
  defaultTier: AgentTier;
  grants: Record<string, unknown>;
  pinnedCategories: string[];
  allowConcurrentActions: boolean;
  approvalTimeoutSec: number;
  maxCompilesPerDay: number;
  port: number;
  [extra: string]: unknown;
}

export interface AppSettings {
  apiKeys: ApiKeys;
  corvantheRuntime: CorvantheRuntimeSettings;
  openAiCompatible: OpenAiCompatibleSettings;
  modelRouting: ModelRoutingSettings;
  worldModel: WorldModelSettings;
  verification: VerificationSettings;
  notifications: NotificationSettings;
  backup: BackupSettings;
  browserAutomation: BrowserAutomationSettings;
  automation: AutomationSettings;
  tailor: TailorSettings;
  agentBridge: AgentBridgeSettings;
}

export type SectionName = keyof AppSettings;
export type SettingsPatch = { [S in SectionName]?: Partial<AppSettings[S]> };

export const DEFAULT_RUNTIME_CREDENTIAL = "halyx-rt";
export const DEFAULT_PINNED_CATEGORIES = ["payment", "auth", "delete", "destructive_shell"];

export const DEFAULT_SETTINGS: AppSettings = {
  apiKeys: {
    google: "",
    anthropic: "",
    openai: "",
    openCodeGo: "",
    openRouter: "",
    corvanthe: "",
    openAiCompatible: "",
  },
  corvantheRuntime: { baseUrl: DEFAULT_RUNTIME_BASE_URL, defaultCredential: DEFAULT_RUNTIME_CREDENTIAL },
  openAiCompatible: { label: "", baseUrl: "", models: [] },
  modelRouting: {
    planning: "gemini-3.1-pro-preview",
    vision: "gemini-3.1-flash-preview",
    reasoning: "gemini-3.1-pro-preview",
    override: null,
  },
  worldModel: { enabled: true, matrixBudgetChars: 1200, adaptiveResolution: false },
  verification: { enforcement: "shadow", policy: "standard" },
  notifications: { osEscalation: false, dailyTokenAlert: 0 },
  backup: { auto: true, intervalMinutes: 30, keep: 5 },
  browserAutomation: { cdpEnabled: false, port: 9222 },
  automation: { visionClick: false, dialogHandling: "auto" },
  tailor: {
    synthesisBudgetTokens: 400000,
    watchIntervalMinutes: 30,
    cloudAllowed: true,
    injectOrgMatrix: false,
    matrixBudgetChars: 1200,
  },
  agentBridge: {
    enabled: false,
    defaultTier: "observe",
    grants: {},
    pinnedCategories: DEFAULT_PINNED_CATEGORIES,
    allowConcurrentActions: false,
    approvalTimeoutSec: 120,
    maxCompilesPerDay: 20,
    port: 0,
  },
};

export const SECTION_NAMES = Object.keys(DEFAULT_SETTINGS) as SectionName[];

/** A fresh deep copy of the defaults, so nobody can change the shared constant through a record. */
export function defaultSettings(): AppSettings {
  return structuredClone(DEFAULT_SETTINGS);
}

function asObject(value: unknown): Record<string, unknown> {
  return value !== null && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}

const isPrimitive = (value: unknown) =>
  typeof value === "string" || typeof value === "boolean" || (typeof value === "number" && Number.isFinite(value));

/** A layer's value for a member whose default is `fallback`, or undefined when its type differs. */
function typedMember(fallback: unknown, value: unknown): unknown {
  if (fallback === undefined) return isPrimitive(value) ? value : undefined;
  if (fallback === null) return value === null || typeof value === "string" ? value : undefined;
  if (Array.isArray(fallback)) {
    if (!Array.isArray(value)) return undefined;
    return fallback.length > 0
      ? value.filter((entry) => typeof entry === typeof fallback[0])
      : value.filter(isPrimitive);
  }
  if (typeof fallback === "object") return typedMembers(fallback as Record<string, unknown>, value);
  if (typeof fallback === "number") return typeof value === "number" && Number.isFinite(value) ? value : undefined;
  return typeof value === typeof fallback ? value : undefined;
}

/**
 * The members of a stored or patched layer that have their default's type; a member without a
 * default is kept only as a text, number or flag. A member of another type is left out, so the
 * section keeps the value below it.
 */
function typedMembers(defaults: Record<string, unknown>, layer: unknown): Record<string, unknown> {
  const members: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(asObject(layer))) {
    const typed = typedMember(Object.hasOwn(defaults, key) ? defaults[key] : undefined, value);
    if (typed !== undefined) members[key] = typed;
  }
  return members;
}

function trimmedText(value: unknown): string {
  return typeof value === "string" ? value.trim() : "";
}

export function normalizeApiKeys(...layers: unknown[]): ApiKeys {
  const merged: Record<string, unknown> = { ...DEFAULT_SETTINGS.apiKeys };
  for (const layer of layers) Object.assign(merged, asObject(layer));
  const keys = {} as ApiKeys;
  for (const name of Object.keys(DEFAULT_SETTINGS.apiKeys) as (keyof ApiKeys)[]) keys[name] = trimmedText(merged[name]);
  return keys;
}

export function normalizeRuntimeSection(...layers: unknown[]): CorvantheRuntimeSettings {
  const merged: Record<string, unknown> = { ...DEFAULT_SETTINGS.corvantheRuntime };
  for (const layer of layers) Object.assign(merged, typedMembers(DEFAULT_SETTINGS.corvantheRuntime, layer));
  const credential = trimmedText(merged.defaultCredential);
  return {
    ...merged,
    baseUrl: normalizeRuntimeBaseUrl(merged.baseUrl),
    defaultCredential: credential || DEFAULT_RUNTIME_CREDENTIAL,
  } as CorvantheRuntimeSettings;
}

export function distinctModels(value: unknown): string[] {
  if (!Array.isArray(value)) return [];
  const seen = new Set<string>();
  for (const entry of value) {
    const id = typeof entry === "string" || typeof entry === "number" ? String(entry).trim() : "";
    if (id) seen.add(id);
  }
  return [...seen];
}

export function normalizeCompatSection(...layers: unknown[]): OpenAiCompatibleSettings {
  const merged: Record<string, unknown> = { ...DEFAULT_SETTINGS.openAiCompatible };
  for (const layer of layers) Object.assign(merged, typedMembers(DEFAULT_SETTINGS.openAiCompatible, layer));
  return {
    ...merged,
    label: trimmedText(merged.label),
    baseUrl: normalizeCompatBaseUrl(merged.baseUrl),
    models: distinctModels(merged.models),
  } as OpenAiCompatibleSettings;
}

/** Builds one section from layers (earliest first), applying the section's own normalisation. */
export function mergeSection<S extends SectionName>(name: S, ...layers: unknown[]): AppSettings[S] {
  switch (name) {
    case "apiKeys":
      return normalizeApiKeys(...layers) as AppSettings[S];
    case "corvantheRuntime":
      return normalizeRuntimeSection(...layers) as AppSettings[S];
    case "openAiCompatible":
      return normalizeCompatSection(...layers) as AppSettings[S];
    default: {
      const defaults = DEFAULT_SETTINGS[name] as unknown as Record<string, unknown>;
      const merged: Record<string, unknown> = {};
      for (const layer of layers) Object.assign(merged, typedMembers(defaults, layer));
      return merged as AppSettings[S];
    }
  }
}

/** A stored record (of any age and shape) as the in-memory record. */
export function normalizeStoredRecord(stored: unknown): AppSettings {
  const source = asObject(stored);
  const record = {} as Record<SectionName, unknown>;
  for (const name of SECTION_NAMES) {
    // Routing starts from the defaults too, so a record without the section still routes.
    record[name] = mergeSection(name, structuredClone(DEFAULT_SETTINGS[name]), source[name]);
  }
  return record as unknown as AppSettings;
}

/** The record as it is written to disk: everything but the provider keys. */
export function withoutApiKeys(record: object): Record<string, unknown> {
  const { apiKeys: _omitted, ...rest } = record as Record<string, unknown>;
  return rest;
}

export function storedApiKeys(stored: unknown): Partial<ApiKeys> | null {
  const source = asObject(stored);
  if (!("apiKeys" in source)) return null;
  return asObject(source.apiKeys) as Partial<ApiKeys>;
}
