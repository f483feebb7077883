// The records a workspace keeps about what its missions gathered: the context index (latest entry
// per key) and one manifest per run, and the check a stored index passes before its entries count.

import type { ArtifactContentKind } from "../plan/contentNames";

export const CONTEXT_INDEX_SCHEMA = "corvanthe-workspace-context-index-v1";
export const RUN_MANIFEST_SCHEMA = "corvanthe-workspace-run-manifest-v1";
export const CONTEXT_INDEX_PATH = "files/context/index.json";

export type ContextEntryKind = ArtifactContentKind | "download";

export interface ContextEntry {
  key: string;
  path: string;
  kind: ContextEntryKind;
  chars: number;
  missionId: string;
  planId: string;
  phaseId?: string;
  stepId?: string;
  source: string;
  capturedAt: string;
  preview: string;
  captureKind: string;
  confidence: number;
  fields?: string[];
  fieldsPath?: string;
}

export interface ContextIndex {
  schema: typeof CONTEXT_INDEX_SCHEMA;
  environmentId: string;
  updatedAt: string;
  entries: Record<string, ContextEntry>;
}

export interface ManifestArtifact {
  name: string;
  path: string;
  chars: number;
  savedAt: string;
}

export interface ManifestDownload {
  path: string;
  size: number;
}

export interface RunManifest {
  schema: typeof RUN_MANIFEST_SCHEMA;
  environmentId: string;
  missionId: string;
  planId: string;
  goal: string;
  startedAt: string;
  entries: ContextEntry[];
  artifacts: ManifestArtifact[];
  downloads: ManifestDownload[];
  finishedAt?: string;
  outcome?: string;
}

const KINDS = new Set<string>(["html", "json", "markdown", "code", "text", "download"]);

type Loose = Record<string, unknown>;

const isObject = (value: unknown): value is Loose =>
  typeof value === "object" && value !== null && !Array.isArray(value);
const text = (value: unknown, fallback = ""): string => (typeof value === "string" ? value : fallback);
const number = (value: unknown, fallback: number): number =>
  typeof value === "number" && Number.isFinite(value) ? value : fallback;

function optionalText<K extends string>(key: K, value: unknown): Partial<Record<K, string>> {
  return typeof value === "string" ? ({ [key]: value } as Record<K, string>) : {};
}

/** A stored entry with only known fields of the right types; null without a text path. */
function entryOf(key: string, value: unknown): ContextEntry | null {
  if (!isObject(value) || typeof value.path !== "string" || value.path.trim() === "") return null;
  const fields = Array.isArray(value.fields) ? value.fields.filter((name) => typeof name === "string") : undefined;
  return {
    key,
    path: value.path,
    kind: KINDS.has(String(value.kind)) ? (value.kind as ContextEntryKind) : "text",
    chars: number(value.chars, 0),
    missionId: text(value.missionId),
    planId: text(value.planId),
    ...optionalText("phaseId", value.phaseId),
    ...optionalText("stepId", value.stepId),
    source: text(value.source),
    capturedAt: text(value.capturedAt),
    preview: text(value.preview),
    captureKind: text(value.captureKind, "deterministic"),
    confidence: number(value.confidence, 1),
    ...(fields && fields.length > 0 ? { fields } : {}),
    ...optionalText("fieldsPath", value.fieldsPath),
  };
}

/** Entries by key without a prototype, so a key such as "__proto__" is a key like any other. */
export function noEntries(): Record<string, ContextEntry> {
  return Object.create(null) as Record<string, ContextEntry>;
}

export function emptyIndex(environmentId: string, updatedAt: string): ContextIndex {
  return { schema: CONTEXT_INDEX_SCHEMA, environmentId, updatedAt, entries: noEntries() };
}

/** The index a stored text holds, or null when it is not one (another schema, not JSON). */
export function indexFromStored(stored: string, environmentId: string): ContextIndex | null {
  let value: unknown;
  try {
    value = JSON.parse(stored);
  } catch {
    return null;
  }
  if (!isObject(value) || value.schema !== CONTEXT_INDEX_SCHEMA) return null;
  const entries = noEntries();
  if (isObject(value.entries))
    for (const [key, item] of Object.entries(value.entries)) {
      const entry = entryOf(key, item);
      if (entry) entries[key] = entry;
    }
  return { schema: CONTEXT_INDEX_SCHEMA, environmentId, updatedAt: text(value.updatedAt), entries };
}

function capturedMs(entry: ContextEntry): number {
  const ms = Date.parse(entry.capturedAt);
  return Number.isNaN(ms) ? -Infinity : ms;
}

/** Newest `capturedAt` first; an unreadable time counts as the oldest. */
export function newestFirst(entries: Iterable<ContextEntry>): ContextEntry[] {
  return [...entries].sort((a, b) => capturedMs(b) - capturedMs(a));
}

/** Oldest `capturedAt` first; entries of the same time in the order given. */
export function oldestFirst(entries: Iterable<ContextEntry>): ContextEntry[] {
  return [...entries].sort((a, b) => capturedMs(a) - capturedMs(b));
}
