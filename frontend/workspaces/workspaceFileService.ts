// What a workspace mission keeps in its workspace: the file steps' reads and writes, every capture
// of a run as a file under files/context/<run>/ with an index of the latest entry per key, a
// manifest per run, artifacts and the run's new downloads. The saved values become
// {{workspace.<key>}} for later runs, and the planner gets a summary of keys and files.
// Capture, artifact, manifest and index writes never fail a mission: they answer null or are dropped.

import type { Clock } from "../common/clock";
import { ListenerSet } from "../common/listenerSet";
import { detectContentKind, extensionFor, keySlug } from "../plan/contentNames";
import type { PhaseOutput } from "../plan/planTypes";
import {
  CONTEXT_INDEX_PATH,
  type ContextEntry,
  type ContextIndex,
  RUN_MANIFEST_SCHEMA,
  type RunManifest,
  emptyIndex,
  indexFromStored,
  newestFirst,
  oldestFirst,
} from "./workspaceContextRecords";
import {
  DOWNLOADS_READ_ONLY,
  FILE_NAME_REQUIRED,
  type FileReadReply,
  type WorkspaceFileEntry,
  type WorkspaceFileStore,
  type WorkspaceFileWrite,
  checkWorkspacePath,
} from "./workspaceFiles";

export const CAPTURE_MAX_CHARS = 500_000;
export const VALUE_MAX_CHARS = 60_000;
export const HYDRATE_READ_CAP = 120_000;
export const DEFAULT_READ_CAP_BYTES = 2_097_152;
export const PREVIEW_CHARS = 160;
export const INDEX_MAX_ENTRIES = 400;
export const PLANNER_MAX_KEYS = 24;
export const PLANNER_MAX_FILES = 30;
/** Downloads modified this long before the run started still count as the run's. */
export const DOWNLOAD_GRACE_MS = 1000;

/** Capture kinds that are guesses: never saved. */
const UNSAVED_CAPTURE_KINDS = new Set(["inferred", "unavailable"]);

export interface RunCaptureContext {
  planId: string;
  phaseId?: string;
  stepId?: string;
  source: string;
}

export interface RunStart {
  missionId: string;
  planId: string;
  goal: string;
}

export interface RunSummary {
  entries: number;
  artifacts: number;
  downloads: number;
  manifestPath: string;
}

export interface PlannerFileSummary {
  keys: ContextEntry[];
  files: WorkspaceFileEntry[];
  moreKeys: number;
  moreFiles: number;
}

export interface WorkspaceFileServiceDeps {
  store: WorkspaceFileStore;
  clock: Clock;
}

interface WorkspaceContext {
  index: ContextIndex;
  values: Map<string, string>;
  hydratedAt: number;
}

interface OpenRun {
  manifest: RunManifest;
  counts: Map<string, number>;
  startedAt: number;
}

const isText = (value: unknown): value is string => typeof value === "string" && value.trim() !== "";
const json = (value: unknown) => JSON.stringify(value, null, 2);

export function previewOf(text: string): string {
  const flat = text.replace(/\s+/g, " ").trim();
  return flat.length > PREVIEW_CHARS ? `${flat.slice(0, PREVIEW_CHARS - 1)}…` : flat;
}

/** The last piece of a path (trailing separators removed) ends in "." and 1–8 letters or digits. */
function hasExtension(path: string): boolean {
  const last =
    path
      .replace(/[/\\]+$/, "")
      .split(/[/\\]/)
      .pop() ?? "";
  return /\.[A-Za-z0-9]{1,8}$/.test(last);
}

function withoutExtension(name: string): string {
  return name.replace(/\.[^./\\]*$/, "");
}

const runSlug = (missionId: string) => keySlug(missionId, "run");
const runFolder = (missionId: string) => `files/context/${runSlug(missionId)}`;
const manifestPath = (missionId: string) => `${runFolder(missionId)}/manifest.json`;

/** The text fields of a capture that count: non-blank text under a name not beginning with "_". */
function textFields(data: Record<string, unknown>): [string, string][] {
  return Object.entries(data).filter(
    (field): field is [string, string] => !field[0].startsWith("_") && isText(field[1]),
  );
}

/** The text a capture saves: its raw content, else its value under the key, else its text fields. */
function captureText(output: PhaseOutput, key: string): string {
  if (isText(output.rawContent)) return output.rawContent;
  const data = output.extractedData ?? {};
  if (isText(data[key])) return data[key];
  const fields = textFields(data);
  if (fields.length === 1) return fields[0][1];
  return fields.length > 1 ? json(data) : "";
}

export class WorkspaceFileService {
  private readonly contexts = new Map<string, WorkspaceContext>();
  private readonly runs = new Map<string, OpenRun>();
  private readonly listeners = new ListenerSet();

  constructor(private readonly deps: WorkspaceFileServiceDeps) {}

  subscribe = (listener: () => void): (() => void) => this.listeners.subscribe(listener);

  private iso(): string {
    return new Date(this.deps.clock.now()).toISOString();
  }

  // ---- files

  async writeFile(environmentId: string, path: string, text: string): Promise<WorkspaceFileWrite> {
    let named = path;
    if (!hasExtension(path)) {
      const stripped = path.replace(/[/\\]+$/, "");
      const bare = stripped.split(/[/\\]/).pop()?.trim() ?? "";
      named = `${bare === "" ? `${stripped}/file` : stripped}.${extensionFor(text)}`;
    }
    const checked = checkWorkspacePath(named);
    if (checked.base !== "files") throw new Error(DOWNLOADS_READ_ONLY);
    if (checked.fileName === "") throw new Error(FILE_NAME_REQUIRED);
    return this.deps.store.write(environmentId, checked.relativePath, text);
  }

  async readFile(
    environmentId: string,
    path: string,
    maxBytes?: number,
  ): Promise<FileReadReply & { relativePath: string }> {
    const { relativePath } = checkWorkspacePath(path);
    const reply = await this.deps.store.read(environmentId, relativePath, maxBytes ?? DEFAULT_READ_CAP_BYTES);
    return { ...reply, relativePath };
  }

  async listFiles(environmentId: string, sub?: string): Promise<WorkspaceFileEntry[]> {
    if (sub === undefined || sub.trim() === "") return this.deps.store.list(environmentId);
    return this.deps.store.list(environmentId, checkWorkspacePath(sub).relativePath);
  }

  formatFileList(rows: readonly Pick<WorkspaceFileEntry, "relativePath" | "size">[]): string {
    return rows.map((row) => `${row.relativePath} (${row.size} bytes)`).join("\n");
  }

  // ---- saved context

  async hydrate(environmentId: string, options: { force?: boolean } = {}): Promise<ContextIndex> {
    const held = this.contexts.get(environmentId);
    if (held && !options.force) return held.index;
    const stored = await this.deps.store
      .read(environmentId, CONTEXT_INDEX_PATH)
      .then((reply) => indexFromStored(reply.text, environmentId))
      .catch(() => null);
    const index = stored ?? emptyIndex(environmentId, this.iso());
    const values = new Map<string, string>();
    await Promise.all(
      Object.values(index.entries).map(async (entry) => {
        if (entry.kind === "download") return;
        // The index is a file like any other: its paths pass the rule before a read.
        const text = await Promise.resolve()
          .then(() =>
            this.deps.store.read(environmentId, checkWorkspacePath(entry.path).relativePath, HYDRATE_READ_CAP),
          )
          .then((reply) => reply.text)
          .catch(() => "");
        if (text === "") delete index.entries[entry.key];
        else values.set(entry.key, text.slice(0, VALUE_MAX_CHARS));
      }),
    );
    this.contexts.set(environmentId, { index, values, hydratedAt: this.deps.clock.now() });
    this.listeners.notify();
    return index;
  }

  /** The entries of the last hydrated index, newest first. */
  listContext(environmentId: string): ContextEntry[] {
    const held = this.contexts.get(environmentId);
    return held ? newestFirst(Object.values(held.index.entries)) : [];
  }

  getValue(environmentId: string, key: string): string | undefined {
    return this.contexts.get(environmentId)?.values.get(key);
  }

  /** The saved values as the `workspace` placeholder source, or {} when none are held. */
  asTemplateOutputs(environmentId: string): Record<string, PhaseOutput> {
    const values = this.contexts.get(environmentId)?.values;
    if (!values || values.size === 0) return {};
    return {
      workspace: {
        phaseId: "workspace_context",
        extractedData: Object.fromEntries(values),
        confidence: 1,
        captureKind: "deterministic",
      },
    };
  }

  // ---- runs

  async beginRun(environmentId: string, run: RunStart): Promise<void> {
    const manifest: RunManifest = {
      schema: RUN_MANIFEST_SCHEMA,
      environmentId,
      missionId: run.missionId,
      planId: run.planId,
      goal: run.goal,
      startedAt: this.iso(),
      entries: [],
      artifacts: [],
      downloads: [],
    };
    this.runs.set(run.missionId, { manifest, counts: new Map(), startedAt: this.deps.clock.now() });
    await this.writeManifest(environmentId, manifest);
  }

  hasRun(missionId: string): boolean {
    return this.runs.has(missionId);
  }

  async finishRun(environmentId: string, missionId: string, outcome: string): Promise<RunSummary | null> {
    const run = this.runs.get(missionId);
    if (!run) return null;
    this.runs.delete(missionId);
    const context = await this.contextOf(environmentId);
    const rows = await this.deps.store.list(environmentId, "downloads").catch((): WorkspaceFileEntry[] => []);
    const fresh = rows.filter((row) => row.modifiedMs >= run.startedAt - DOWNLOAD_GRACE_MS);
    for (const row of fresh) {
      const name = row.relativePath.split("/").pop() ?? "";
      const key = keySlug(withoutExtension(name), "download");
      run.manifest.downloads.push({ path: row.relativePath, size: row.size });
      this.place(context, {
        key,
        path: row.relativePath,
        kind: "download",
        chars: 0,
        missionId,
        planId: run.manifest.planId,
        source: "download",
        capturedAt: this.iso(),
        preview: `${name} (${row.size} bytes)`,
        captureKind: "deterministic",
        confidence: 1,
      });
      context.values.delete(key);
    }
    run.manifest.finishedAt = this.iso();
    run.manifest.outcome = outcome;
    await this.writeManifest(environmentId, run.manifest);
    if (fresh.length > 0) await this.writeIndex(environmentId, context);
    this.listeners.notify();
    return {
      entries: run.manifest.entries.length,
      artifacts: run.manifest.artifacts.length,
      downloads: run.manifest.downloads.length,
      manifestPath: manifestPath(missionId),
    };
  }

  async recordCapture(
    environmentId: string,
    missionId: string,
    rawKey: string,
    output: PhaseOutput,
    context: RunCaptureContext,
  ): Promise<ContextEntry | null> {
    const key = rawKey.trim();
    if (key === "") return null;
    try {
      const whole = captureText(output, key);
      if (whole.trim() === "" || UNSAVED_CAPTURE_KINDS.has(String(output.captureKind))) return null;
      const text = whole.slice(0, CAPTURE_MAX_CHARS);
      const run = this.runs.get(missionId);
      const count = (run?.counts.get(key) ?? 0) + 1;
      run?.counts.set(key, count);
      const stem = `${keySlug(key, "file")}${count > 1 ? `_${count}` : ""}`;
      const written = await this.writeFile(
        environmentId,
        `${runFolder(missionId)}/${stem}.${extensionFor(text)}`,
        text,
      );
      const data = output.extractedData ?? {};
      const others = textFields(data)
        .map(([name]) => name)
        .filter((name) => name !== key);
      let fieldsPath: string | undefined;
      if (others.length > 0 && Object.keys(data).length > 1)
        fieldsPath = await this.writeFile(environmentId, `${runFolder(missionId)}/${stem}.fields.json`, json(data))
          .then((reply) => reply.relativePath)
          .catch(() => undefined);
      const entry: ContextEntry = {
        ...this.entryBase(key, written.relativePath, text, missionId, context),
        captureKind: String(output.captureKind),
        confidence: output.confidence,
        ...(others.length > 0 ? { fields: others } : {}),
        ...(fieldsPath ? { fieldsPath } : {}),
      };
      await this.commit(environmentId, missionId, entry, text);
      return entry;
    } catch {
      return null;
    }
  }

  async recordExistingFile(
    environmentId: string,
    missionId: string,
    rawKey: string,
    path: string,
    text: string,
    context: RunCaptureContext,
  ): Promise<ContextEntry | null> {
    const key = rawKey.trim();
    if (key === "" || !isText(text)) return null;
    try {
      const { relativePath } = checkWorkspacePath(path);
      const entry = this.entryBase(key, relativePath, text, missionId, context);
      await this.commit(environmentId, missionId, entry, text);
      return entry;
    } catch {
      return null;
    }
  }

  async recordArtifact(
    environmentId: string,
    missionId: string,
    name: string,
    text: string,
    context: RunCaptureContext,
  ): Promise<WorkspaceFileWrite | null> {
    if (!isText(text)) return null;
    try {
      const written = await this.writeFile(environmentId, `files/artifacts/${runSlug(missionId)}/${name}`, text);
      this.runs.get(missionId)?.manifest.artifacts.push({
        name,
        path: written.relativePath,
        chars: text.length,
        savedAt: this.iso(),
      });
      const key = keySlug(withoutExtension(name), "artifact");
      await this.recordExistingFile(environmentId, missionId, key, written.relativePath, text, {
        ...context,
        source: "artifact",
      });
      return written;
    } catch {
      return null;
    }
  }

  // ---- planner

  async describeForPlanner(environmentId: string): Promise<PlannerFileSummary> {
    await this.hydrate(environmentId).catch(() => undefined);
    const keys = this.listContext(environmentId);
    const rows = await this.listFiles(environmentId).catch((): WorkspaceFileEntry[] => []);
    const files = rows
      .filter((row) => !row.relativePath.startsWith("files/context/"))
      .sort((a, b) => b.modifiedMs - a.modifiedMs);
    return {
      keys: keys.slice(0, PLANNER_MAX_KEYS),
      files: files.slice(0, PLANNER_MAX_FILES),
      moreKeys: Math.max(0, keys.length - PLANNER_MAX_KEYS),
      moreFiles: Math.max(0, files.length - PLANNER_MAX_FILES),
    };
  }

  // ---- index and manifests

  private entryBase(
    key: string,
    path: string,
    text: string,
    missionId: string,
    context: RunCaptureContext,
  ): ContextEntry {
    return {
      key,
      path,
      kind: detectContentKind(text),
      chars: text.length,
      missionId,
      planId: context.planId,
      ...(context.phaseId !== undefined ? { phaseId: context.phaseId } : {}),
      ...(context.stepId !== undefined ? { stepId: context.stepId } : {}),
      source: context.source,
      capturedAt: this.iso(),
      preview: previewOf(text),
      captureKind: "deterministic",
      confidence: 1,
    };
  }

  /** The held context; a workspace not yet hydrated is read first, so its stored index is never overwritten. */
  private async contextOf(environmentId: string): Promise<WorkspaceContext> {
    await this.hydrate(environmentId).catch(() => undefined);
    let context = this.contexts.get(environmentId);
    if (!context) {
      context = { index: emptyIndex(environmentId, this.iso()), values: new Map(), hydratedAt: this.deps.clock.now() };
      this.contexts.set(environmentId, context);
    }
    return context;
  }

  /** Puts the entry last in the index, so entries captured at the same time leave in the order they came. */
  private place(context: WorkspaceContext, entry: ContextEntry): void {
    delete context.index.entries[entry.key];
    context.index.entries[entry.key] = entry;
  }

  private async commit(environmentId: string, missionId: string, entry: ContextEntry, text: string): Promise<void> {
    const context = await this.contextOf(environmentId);
    this.place(context, entry);
    context.values.set(entry.key, text.slice(0, VALUE_MAX_CHARS));
    const run = this.runs.get(missionId);
    if (run) {
      run.manifest.entries.push(entry);
      await this.writeManifest(environmentId, run.manifest);
    }
    await this.writeIndex(environmentId, context);
    this.listeners.notify();
  }

  private async writeIndex(environmentId: string, context: WorkspaceContext): Promise<void> {
    const { index, values } = context;
    const entries = Object.values(index.entries);
    if (entries.length > INDEX_MAX_ENTRIES)
      for (const old of oldestFirst(entries).slice(0, entries.length - INDEX_MAX_ENTRIES)) {
        delete index.entries[old.key];
        values.delete(old.key);
      }
    index.updatedAt = this.iso();
    await this.deps.store.write(environmentId, CONTEXT_INDEX_PATH, json(index)).catch(() => undefined);
  }

  private async writeManifest(environmentId: string, manifest: RunManifest): Promise<void> {
    await this.deps.store.write(environmentId, manifestPath(manifest.missionId), json(manifest)).catch(() => undefined);
  }
}
