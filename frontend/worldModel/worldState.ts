// The desktop world's record: its types, fingerprints, entity linking and the loader that upgrades
// and cleans stored values. Pure functions; the service keeps one state and saves it.

export const WORLD_KEY = "corvanthe_halyx_desktop_world_v1";
export const WORLD_SCHEMA_VERSION = 4;
export const TIMELINE_LIMIT = 60;
export const LEARNING_LIMIT = 500;
export const UI_ELEMENT_LIMIT = 64;
export const ACTION_RETRY_LIMIT = 24;
export const DEFAULT_SURFACE_DELAY_MS = 2200;

export type WorldScope = { scope: "host" } | { scope: "environment"; environmentId: string };

export interface UiElementMemory {
  automationId: string | null;
  name: string | null;
  controlType: string | null;
  frameworkId: string | null;
  seenCount: number;
  lastSeenAt: number;
}

export interface WorldLocation {
  id: string;
  fingerprint: string;
  displayName: string;
  lastNativeWindowId: string;
  lastSeenAt: number;
  boundsHint?: { width: number; height: number };
  tags: string[];
  scope: "host" | "environment";
  environmentId?: string;
  uiElements?: UiElementMemory[];
}

export interface WorldEntity {
  type: string;
  id: string;
  locations: string[];
  name?: string;
  exeHints?: string[];
  origin?: string;
  paths?: unknown;
  [key: string]: unknown;
}

export interface WorldTimelineEntry {
  ts: number;
  type: string;
  locationId: string;
  outcome: string;
  note: string;
}

export interface MethodStats {
  method: string;
  attempts: number;
  successes: number;
  lastOutcomeAt: number;
}

export interface ActionRetryStats {
  action: string;
  attempts: number;
  retries: number;
}

export interface LocationLearning {
  locationId: string;
  methods: MethodStats[];
  actionRetries?: ActionRetryStats[];
  updatedAt: number;
}

export interface ProgramTiming {
  programId: string;
  surfaceDelayMsEwma: number;
  samples: number;
  updatedAt: number;
}

export interface DesktopWorldState {
  schemaVersion: 4;
  worldId: string;
  updatedAt: number;
  locations: WorldLocation[];
  entities: WorldEntity[];
  timeline: WorldTimelineEntry[];
  learning: { locations: LocationLearning[]; programs: ProgramTiming[] };
}

export const STATIC_RESOLUTION_ORDER = [
  "exact_id",
  "native_hwnd",
  "dwm_fingerprint",
  "title_process",
  "process_only",
  "single_active_session",
  "url_restore",
  "uia_automation_id",
  "uia_name_type",
  "uia_path",
] as const;

export type RandomText = (length: number) => string;

/** `length` random base-36 characters. */
export const randomBase36: RandomText = (length) => {
  let text = "";
  while (text.length < length) text += Math.random().toString(36).slice(2);
  return text.slice(0, length);
};

export function freshWorldState(now: number, random: RandomText = randomBase36): DesktopWorldState {
  return {
    schemaVersion: 4,
    worldId: `world_${now}_${random(7)}`,
    updatedAt: now,
    locations: [],
    entities: [],
    timeline: [],
    learning: { locations: [], programs: [] },
  };
}

export function buildFingerprint(process: string, title: string, url?: string): string {
  const base = `${process.trim().toLowerCase()}|${title.trim().toLowerCase().replace(/\s+/g, " ")}`;
  return url && url.trim() ? `${base}|${url.trim().toLowerCase()}` : base;
}

export function buildScopedFingerprint(scope: WorldScope | undefined, process: string, title: string, url?: string) {
  const plain = buildFingerprint(process, title, url);
  if (scope?.scope === "environment") return `environment|${scope.environmentId.trim().toLowerCase()}|${plain}`;
  return plain;
}

export function locationScope(location: WorldLocation): WorldScope {
  return location.scope === "environment"
    ? { scope: "environment", environmentId: location.environmentId ?? "" }
    : { scope: "host" };
}

export function locationMatchesScope(location: WorldLocation, scope?: WorldScope): boolean {
  const wanted = scope ?? { scope: "host" };
  const own = locationScope(location);
  if (own.scope !== wanted.scope) return false;
  return own.scope === "host" || own.environmentId === (wanted as { environmentId: string }).environmentId;
}

export function programSlug(process: string): string {
  const slug = process
    .trim()
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "_")
    .replace(/^_+|_+$/g, "");
  return slug || "unknown";
}

export function programIdOf(process: string): string {
  return `prog_${programSlug(process)}`;
}

function stringHash36(text: string): string {
  let h = 0;
  for (let i = 0; i < text.length; i++) h = (Math.imul(31, h) + text.charCodeAt(i)) | 0;
  return Math.abs(h).toString(36);
}

export function repairUrlScheme(text: string): string {
  const trimmed = text.trim();
  const match = /^(https?)\/\//i.exec(trimmed);
  return match ? `${match[1]}://${trimmed.slice(match[0].length)}` : trimmed;
}

export function originOf(text: string): string | null {
  const trimmed = text.trim();
  if (!trimmed) return null;
  const candidate = /^http/i.test(trimmed) ? repairUrlScheme(trimmed) : `https://${trimmed}`;
  try {
    const origin = new URL(candidate).origin;
    return origin && origin !== "null" ? origin : null;
  } catch {
    return null;
  }
}

const URL_IN_TEXT = /https?:\/\/[^\s]+/i;

function displayNameUrlOrigin(displayName: string): string | null {
  const match = /^[^:]{1,120}:\s*(.*)$/s.exec(displayName);
  const url = match ? URL_IN_TEXT.exec(match[1]) : null;
  return url ? originOf(url[0]) : null;
}

/** Links a location to its program and site entities (in place), each location listed once per entity. */
export function linkLocation(entities: WorldEntity[], location: WorldLocation, title?: string): void {
  const fields = location.fingerprint.startsWith("environment|")
    ? location.fingerprint.split("|").slice(2)
    : location.fingerprint.split("|");
  const process = fields[0] ?? "";
  const programId = programIdOf(process);
  let program = entities.find((entity) => entity.type === "program" && entity.id === programId);
  if (!program) {
    program = {
      type: "program",
      id: programId,
      name: process.replace(/\.exe$/i, "").trim(),
      exeHints: [],
      locations: [],
    };
    entities.push(program);
  }
  const hint = process.toLowerCase();
  program.exeHints ??= [];
  if (hint && !program.exeHints.includes(hint)) program.exeHints.push(hint);
  if (!program.locations.includes(location.id)) program.locations.push(location.id);

  const origins = new Set<string>();
  const fromFingerprint = fields[2] ? originOf(fields.slice(2).join("|")) : null;
  if (fromFingerprint) origins.add(fromFingerprint);
  const fromName = displayNameUrlOrigin(location.displayName);
  if (fromName) origins.add(fromName);
  const titleUrl = title ? URL_IN_TEXT.exec(title) : null;
  const fromTitle = titleUrl ? originOf(titleUrl[0]) : null;
  if (fromTitle) origins.add(fromTitle);
  for (const origin of origins) {
    const id = `site_${stringHash36(origin.toLowerCase())}`;
    let site = entities.find((entity) => entity.type === "site" && entity.id === id);
    if (!site) {
      site = { type: "site", id, origin, locations: [] };
      entities.push(site);
    }
    if (!site.locations.includes(location.id)) site.locations.push(location.id);
  }
}

/** Program and site entities rebuilt from the locations; other entity types are carried over. */
export function rebuildEntities(locations: WorldLocation[], previous: WorldEntity[]): WorldEntity[] {
  const entities: WorldEntity[] = previous
    .filter((entity) => entity.type !== "program" && entity.type !== "site")
    .map((entity) => ({ ...entity, locations: Array.isArray(entity.locations) ? [...new Set(entity.locations)] : [] }));
  for (const location of locations) linkLocation(entities, location);
  return entities;
}

// ---- loading

type Loose = Record<string, unknown>;

const isObject = (value: unknown): value is Loose =>
  typeof value === "object" && value !== null && !Array.isArray(value);
const num = (value: unknown, fallback = 0): number =>
  typeof value === "number" && Number.isFinite(value) ? value : fallback;

function cleanLearning(value: unknown): DesktopWorldState["learning"] {
  const learning = isObject(value) ? value : {};
  const locations: LocationLearning[] = [];
  for (const entry of Array.isArray(learning.locations) ? learning.locations : []) {
    if (!isObject(entry) || typeof entry.locationId !== "string" || !Array.isArray(entry.methods)) continue;
    const methods = entry.methods
      .filter((m): m is Loose => isObject(m) && typeof m.method === "string")
      .map((m) => ({
        method: m.method as string,
        attempts: num(m.attempts),
        successes: num(m.successes),
        lastOutcomeAt: num(m.lastOutcomeAt),
      }));
    const cleaned: LocationLearning = { locationId: entry.locationId, methods, updatedAt: num(entry.updatedAt) };
    if (Array.isArray(entry.actionRetries))
      cleaned.actionRetries = entry.actionRetries
        .filter((r): r is Loose => isObject(r) && typeof r.action === "string")
        .map((r) => ({ action: r.action as string, attempts: num(r.attempts), retries: num(r.retries) }));
    locations.push(cleaned);
  }
  const programs: ProgramTiming[] = [];
  for (const entry of Array.isArray(learning.programs) ? learning.programs : []) {
    if (!isObject(entry) || typeof entry.programId !== "string") continue;
    const ewma = num(entry.surfaceDelayMsEwma);
    programs.push({
      programId: entry.programId,
      surfaceDelayMsEwma: ewma === 0 ? DEFAULT_SURFACE_DELAY_MS : ewma,
      samples: num(entry.samples),
      updatedAt: num(entry.updatedAt),
    });
  }
  return { locations, programs };
}

function cleanLocation(value: unknown): WorldLocation | null {
  if (!isObject(value) || typeof value.id !== "string" || typeof value.fingerprint !== "string") return null;
  const environment = value.scope === "environment";
  const location: WorldLocation = {
    id: value.id,
    fingerprint: value.fingerprint,
    displayName: typeof value.displayName === "string" ? value.displayName : value.fingerprint,
    lastNativeWindowId: typeof value.lastNativeWindowId === "string" ? value.lastNativeWindowId : "",
    lastSeenAt: num(value.lastSeenAt),
    tags: Array.isArray(value.tags) ? value.tags.filter((tag): tag is string => typeof tag === "string") : [],
    scope: environment ? "environment" : "host",
  };
  if (environment && typeof value.environmentId === "string") location.environmentId = value.environmentId;
  if (isObject(value.boundsHint))
    location.boundsHint = { width: num(value.boundsHint.width), height: num(value.boundsHint.height) };
  if (Array.isArray(value.uiElements))
    location.uiElements = value.uiElements.filter(isObject).map((e) => ({
      automationId: typeof e.automationId === "string" ? e.automationId : null,
      name: typeof e.name === "string" ? e.name : null,
      controlType: typeof e.controlType === "string" ? e.controlType : null,
      frameworkId: typeof e.frameworkId === "string" ? e.frameworkId : null,
      seenCount: num(e.seenCount),
      lastSeenAt: num(e.lastSeenAt),
    }));
  return location;
}

function cleanTimeline(value: unknown[]): WorldTimelineEntry[] {
  return value
    .filter(isObject)
    .map((e) => ({
      ts: num(e.ts),
      type: String(e.type ?? ""),
      locationId: String(e.locationId ?? ""),
      outcome: String(e.outcome ?? ""),
      note: String(e.note ?? ""),
    }))
    .slice(-TIMELINE_LIMIT);
}

/**
 * A stored value as a version 4 state (versions 1 to 3 upgraded), or null when it is not a world
 * state at all. Unknown entity types pass through; invalid learning entries are dropped.
 */
export function normalizeLoadedState(value: unknown): DesktopWorldState | null {
  if (!isObject(value)) return null;
  const version = value.schemaVersion;
  if (version !== 1 && version !== 2 && version !== 3 && version !== 4) return null;
  if (typeof value.worldId !== "string" || !value.worldId) return null;
  if (typeof value.updatedAt !== "number" || !Array.isArray(value.locations) || !Array.isArray(value.timeline))
    return null;
  if (version >= 2 && !Array.isArray(value.entities)) return null;
  if (version >= 3 && value.learning !== undefined) {
    const learning = value.learning;
    if (!isObject(learning) || !Array.isArray(learning.locations) || !Array.isArray(learning.programs)) return null;
  }
  const entities = version >= 2 ? (value.entities as unknown[]) : [];
  return {
    schemaVersion: 4,
    worldId: value.worldId,
    updatedAt: value.updatedAt,
    locations: value.locations.map(cleanLocation).filter((l): l is WorldLocation => l !== null),
    entities: entities
      .filter((e): e is Loose => isObject(e) && typeof e.type === "string" && typeof e.id === "string")
      .map(
        (e) =>
          ({
            ...e,
            locations: Array.isArray(e.locations) ? e.locations.filter((id) => typeof id === "string") : [],
          }) as WorldEntity,
      ),
    timeline: cleanTimeline(value.timeline),
    learning: version >= 3 ? cleanLearning(value.learning) : { locations: [], programs: [] },
  };
}
