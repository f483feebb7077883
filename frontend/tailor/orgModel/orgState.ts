// Making, loading and capping the organisation record. Pure functions: the service holds one
// record and calls these.

import { nestedWithin, numberRecord } from "../../common/readByType";
import { type UnreadEntry, readRecords, splitStoredList, withUnread } from "../../common/unreadEntries";
import { type RandomText, randomBase36 } from "../../worldModel/worldState";
import { readDocument } from "./orgDocumentRead";
import {
  type OrgContradiction,
  type OrgEntity,
  type OrgModelState,
  type OrgProcess,
  type ProcessLearning,
  type ProcessStep,
  type TailorCollection,
  type TailorDocument,
  isActiveDocument,
} from "./orgModelTypes";

export const ORG_MODEL_KEY = "corvanthe_halyx_org_model_v1";
export const MAX_DOCUMENTS = 2000;
export const MAX_ENTITIES = 800;
export const MAX_PROCESSES = 200;
export const MAX_TIMELINE = 80;
export const MAX_LEARNING_ROWS = 200;
export const MAX_CONTRADICTIONS = 60;

export function createDefaultOrgState(now: number, random: RandomText = randomBase36): OrgModelState {
  return {
    schemaVersion: 1,
    orgId: `org_${now}_${random(7)}`,
    updatedAt: now,
    collections: [],
    documents: [],
    entities: [],
    processes: [],
    timeline: [],
    learning: { processes: [] },
    contradictions: [],
    stats: { synthesisTokens: 0, mapCalls: 0, generationCalls: 0 },
    orgVersion: 0,
  };
}

type Loose = Record<string, unknown>;
const isObject = (value: unknown): value is Loose =>
  value !== null && typeof value === "object" && !Array.isArray(value);
/** The list's objects, each copied; one nested past what the page can copy is left out, the others stay. */
const objects = <T>(value: unknown): T[] =>
  (Array.isArray(value) ? value.filter(isObject) : [])
    .filter((item) => nestedWithin(item))
    .map((item) => structuredClone(item) as T);
/** Items whose list fields are lists, so later changes can walk them; a hand-edited file may hold anything. */
function withLists<T>(items: T[], ...names: string[]): T[] {
  for (const item of items as Loose[]) for (const name of names) if (!Array.isArray(item[name])) item[name] = [];
  return items;
}

/** A stored object, copied; one nested past what the page can copy is none. */
const objectOf = <T>(item: unknown): T | null =>
  isObject(item) && nestedWithin(item) ? (structuredClone(item) as T) : null;

function withProcessLists(read: OrgProcess[]): OrgProcess[] {
  const list = withLists(
    read,
    "aliases",
    "steps",
    "inputs",
    "outputs",
    "systems",
    "owners",
    "successCriteria",
    "risks",
    "evidence",
    "documentIds",
  );
  for (const process of list) process.steps = withLists(process.steps.filter(isObject) as ProcessStep[], "evidence");
  return list;
}

const count = (value: unknown) => {
  const n = Number(value);
  return Number.isFinite(n) ? n : 0;
};

function learningRows(value: unknown): ProcessLearning[] {
  const rows = isObject(value) && Array.isArray(value.processes) ? value.processes : [];
  return rows
    .filter((row): row is Loose => isObject(row) && typeof row.processId === "string")
    .map((row) => ({
      processId: row.processId as string,
      generated: count(row.generated),
      accepted: count(row.accepted),
      dismissed: count(row.dismissed),
      editedStepCounts: numberRecord(row.editedStepCounts),
      updatedAt: count(row.updatedAt),
    }));
}

/** The record's lists of the user's records: each keeps, through every write, the entries its reader leaves out. */
export const KEPT_LISTS = ["collections", "documents", "entities", "processes", "contradictions"] as const;
export type OrgUnread = Record<(typeof KEPT_LISTS)[number], UnreadEntry[]>;
export const noOrgUnread = (): OrgUnread => ({
  collections: [],
  documents: [],
  entities: [],
  processes: [],
  contradictions: [],
});

/** A stored value as a record with the entries of its lists left out, or null when it is not one of this schema. */
export function readLoadedOrgState(value: unknown): { state: OrgModelState; unread: OrgUnread } | null {
  if (!isObject(value) || value.schemaVersion !== 1 || typeof value.orgId !== "string") return null;
  const lists = ["collections", "documents", "entities", "processes", "timeline"] as const;
  if (!lists.every((name) => Array.isArray(value[name]))) return null;
  const stats = isObject(value.stats) ? value.stats : {};
  const split = {
    collections: splitStoredList(value.collections, objectOf<TailorCollection>),
    documents: splitStoredList(value.documents, readDocument),
    entities: splitStoredList(value.entities, objectOf<OrgEntity>),
    processes: splitStoredList(value.processes, objectOf<OrgProcess>),
    contradictions: splitStoredList(value.contradictions, objectOf<OrgContradiction>),
  };
  const state: OrgModelState = {
    schemaVersion: 1,
    orgId: value.orgId,
    updatedAt: count(value.updatedAt),
    collections: readRecords(split.collections),
    documents: readRecords(split.documents),
    entities: withLists(readRecords(split.entities), "aliases", "evidence"),
    processes: withProcessLists(readRecords(split.processes)),
    timeline: objects(value.timeline),
    learning: { processes: learningRows(value.learning) },
    contradictions: readRecords(split.contradictions),
    stats: {
      synthesisTokens: count(stats.synthesisTokens),
      mapCalls: count(stats.mapCalls),
      generationCalls: count(stats.generationCalls),
      ...(typeof stats.lastAnalyzedAt === "number" ? { lastAnalyzedAt: stats.lastAnalyzedAt } : {}),
    },
    orgVersion: typeof value.orgVersion === "number" && Number.isFinite(value.orgVersion) ? value.orgVersion : 0,
  };
  if (typeof value.corpusHash === "string") state.corpusHash = value.corpusHash;
  state.timeline = state.timeline.slice(-MAX_TIMELINE);
  const unread = noOrgUnread();
  for (const name of KEPT_LISTS) unread[name] = split[name].unread;
  return { state, unread };
}

/** A stored value as a record, or null when it is not one of this schema. */
export const acceptLoadedOrgState = (value: unknown): OrgModelState | null => readLoadedOrgState(value)?.state ?? null;

/** The record as it is stored: each kept list with its unread entries back at their places (never copied). */
export function storedOrgState(state: OrgModelState, unread: OrgUnread): Record<string, unknown> {
  const stored: Record<string, unknown> = { ...state };
  for (const name of KEPT_LISTS) stored[name] = withUnread<unknown>(state[name], unread[name]);
  return stored;
}

/** A stored value as a record; anything that is not one yields a fresh empty record. */
export function normalizeLoadedOrgState(value: unknown, now = Date.now()): OrgModelState {
  return acceptLoadedOrgState(value) ?? createDefaultOrgState(now);
}

function keepLatest<T>(items: T[], limit: number, newerFirst: (a: T, b: T) => number): T[] {
  if (items.length <= limit) return items;
  const kept = new Set([...items].sort(newerFirst).slice(0, limit));
  return items.filter((item) => kept.has(item));
}

// Inactive documents go first, the oldest first within each group, earlier in the list first on a tie.
const removedBefore = (a: TailorDocument, b: TailorDocument) =>
  Number(isActiveDocument(a)) - Number(isActiveDocument(b)) || a.importedAt - b.importedAt;

function withoutExcessDocuments(documents: TailorDocument[]): TailorDocument[] {
  const excess = documents.length - MAX_DOCUMENTS;
  // One over the cap is the usual case (a document added to a full record): one pass, no sort.
  if (excess === 1) {
    let first = documents[0];
    for (const document of documents) if (removedBefore(document, first) < 0) first = document;
    return documents.filter((document) => document !== first);
  }
  const removed = new Set([...documents].sort(removedBefore).slice(0, excess));
  return documents.filter((document) => !removed.has(document));
}

/** The entities the record keeps: the most mentioned, then the latest seen; the list itself when within the cap. */
export const keptEntities = <T extends Pick<OrgEntity, "mentions" | "lastSeenAt">>(entities: T[]): T[] =>
  keepLatest(entities, MAX_ENTITIES, (a, b) => b.mentions - a.mentions || b.lastSeenAt - a.lastSeenAt);

/** The processes the record keeps: the latest updated; the list itself when within the cap. */
export const keptProcesses = <T extends Pick<OrgProcess, "updatedAt">>(processes: T[]): T[] =>
  keepLatest(processes, MAX_PROCESSES, (a, b) => b.updatedAt - a.updatedAt);

/** The contradictions the record keeps: the last ones; the list itself when within the cap. */
export const keptContradictions = <T>(contradictions: T[]): T[] =>
  contradictions.length > MAX_CONTRADICTIONS ? contradictions.slice(-MAX_CONTRADICTIONS) : contradictions;

/** The caps, applied after every change. */
export function applyCaps(state: OrgModelState): void {
  if (state.documents.length > MAX_DOCUMENTS) state.documents = withoutExcessDocuments(state.documents);
  state.entities = keptEntities(state.entities);
  state.processes = keptProcesses(state.processes);
  state.learning.processes = keepLatest(
    state.learning.processes,
    MAX_LEARNING_ROWS,
    (a, b) => b.updatedAt - a.updatedAt,
  );
  if (state.timeline.length > MAX_TIMELINE) state.timeline = state.timeline.slice(-MAX_TIMELINE);
  state.contradictions = keptContradictions(state.contradictions);
}
