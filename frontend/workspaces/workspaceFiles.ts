// A workspace's own files: the path rule every workspace path passes before it reaches a store, and
// the two stores — the shell's workspace folder commands, and an in-memory store with the same
// rules for the page outside the desktop shell.

import type { Clock } from "../common/clock";

export type WorkspaceBase = "files" | "downloads";

/** A checked path: base and pieces joined by "/", the base, and the last piece ("" for the base alone). */
export interface WorkspacePath {
  relativePath: string;
  base: WorkspaceBase;
  fileName: string;
}

export interface WorkspaceFileWrite {
  path: string;
  relativePath: string;
  bytes: number;
}

export interface FileReadReply {
  path: string;
  bytes: number;
  truncated: boolean;
  text: string;
}

export interface WorkspaceFileEntry {
  relativePath: string;
  size: number;
  modifiedMs: number;
}

export const PATH_REQUIRED = "a workspace path is required";
export const DOWNLOADS_READ_ONLY = "the workspace downloads folder is read-only for missions";
export const FILE_NAME_REQUIRED = "a workspace file needs a file name";

export const hostPathRefused = (path: string) =>
  `workspace paths are relative to the workspace files folder, not host paths: ${path}`;
export const traversalRefused = (path: string) => `refusing workspace path with traversal: ${path}`;

/** The workspace-relative path a mission's path names; throws the rule's message when it names none. */
export function checkWorkspacePath(path: string): WorkspacePath {
  const trimmed = path.trim();
  if (trimmed === "") throw new Error(PATH_REQUIRED);
  if (trimmed.includes(":")) throw new Error(hostPathRefused(trimmed));
  const pieces = trimmed
    .split(/[/\\]+/)
    .map((piece) => piece.trim())
    .filter((piece) => piece !== "");
  if (pieces.length === 0) throw new Error(PATH_REQUIRED);
  if (pieces.some((piece) => /^\.+$/.test(piece))) throw new Error(traversalRefused(trimmed));
  let base: WorkspaceBase = "files";
  const first = pieces[0].toLowerCase();
  if (first === "downloads") base = "downloads";
  if (first === "downloads" || first === "files") pieces.shift();
  // Without the "u" flag the class matches one UTF-16 unit, so a character outside the BMP becomes "__".
  const safe = pieces.map((piece) => piece.replace(/[^A-Za-z0-9._-]/g, "_"));
  return { relativePath: [base, ...safe].join("/"), base, fileName: safe.at(-1) ?? "" };
}

/** Where workspace files are kept; paths are relative paths the rule made, base included. */
export interface WorkspaceFileStore {
  write(environmentId: string, relativePath: string, text: string): Promise<WorkspaceFileWrite>;
  read(environmentId: string, relativePath: string, maxBytes?: number): Promise<FileReadReply>;
  list(environmentId: string, sub?: string): Promise<WorkspaceFileEntry[]>;
}

// ---- the shell's workspace folder commands

export interface WorkspaceFileDoor {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
}

type Loose = Record<string, unknown>;

const isObject = (value: unknown): value is Loose => typeof value === "object" && value !== null;
const isCount = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value) && value >= 0;

function malformed(cmd: string): Error {
  return new Error(`${cmd}: the shell's reply is malformed`);
}

function writeReply(value: unknown): WorkspaceFileWrite {
  if (!isObject(value) || typeof value.path !== "string" || typeof value.relativePath !== "string")
    throw malformed("environment_write_file");
  return { path: value.path, relativePath: value.relativePath, bytes: isCount(value.bytes) ? value.bytes : 0 };
}

function readReply(value: unknown): FileReadReply {
  if (!isObject(value) || typeof value.text !== "string" || typeof value.path !== "string")
    throw malformed("environment_read_file");
  return {
    path: value.path,
    bytes: isCount(value.bytes) ? value.bytes : value.text.length,
    truncated: value.truncated === true,
    text: value.text,
  };
}

/** The rows that are rows; anything else in the reply is left out. */
function listReply(value: unknown): WorkspaceFileEntry[] {
  if (!Array.isArray(value)) throw malformed("environment_list_files");
  return value.flatMap((row): WorkspaceFileEntry[] =>
    isObject(row) && typeof row.relativePath === "string" && isCount(row.size)
      ? [{ relativePath: row.relativePath, size: row.size, modifiedMs: isCount(row.modifiedMs) ? row.modifiedMs : 0 }]
      : [],
  );
}

export class NativeWorkspaceFileStore implements WorkspaceFileStore {
  constructor(private readonly door: WorkspaceFileDoor) {}

  async write(environmentId: string, relativePath: string, text: string): Promise<WorkspaceFileWrite> {
    return writeReply(
      await this.door.invoke("environment_write_file", { environmentId, relativePath, contents: text }),
    );
  }

  async read(environmentId: string, relativePath: string, maxBytes?: number): Promise<FileReadReply> {
    return readReply(
      await this.door.invoke("environment_read_file", { environmentId, relativePath, maxBytes: maxBytes ?? null }),
    );
  }

  async list(environmentId: string, sub?: string): Promise<WorkspaceFileEntry[]> {
    return listReply(await this.door.invoke("environment_list_files", { environmentId, sub: sub ?? null }));
  }
}

// ---- in memory

interface MemoryFile {
  text: string;
  modifiedMs: number;
}

const utf8 = new TextEncoder();

export class MemoryWorkspaceFileStore implements WorkspaceFileStore {
  private readonly workspaces = new Map<string, Map<string, MemoryFile>>();

  constructor(private readonly clock: Clock) {}

  private files(environmentId: string): Map<string, MemoryFile> {
    let files = this.workspaces.get(environmentId);
    if (!files) this.workspaces.set(environmentId, (files = new Map()));
    return files;
  }

  async write(environmentId: string, relativePath: string, text: string): Promise<WorkspaceFileWrite> {
    const checked = checkWorkspacePath(relativePath);
    if (checked.base === "downloads") throw new Error(DOWNLOADS_READ_ONLY);
    if (checked.fileName === "") throw new Error(FILE_NAME_REQUIRED);
    return this.put(environmentId, checked.relativePath, text);
  }

  /** What the workspace's browser saves: any path the rule accepts, downloads included. */
  put(environmentId: string, relativePath: string, text: string): WorkspaceFileWrite {
    const checked = checkWorkspacePath(relativePath);
    this.files(environmentId).set(checked.relativePath, { text, modifiedMs: this.clock.now() });
    return {
      path: `memory://${environmentId}/${checked.relativePath}`,
      relativePath: checked.relativePath,
      bytes: utf8.encode(text).length,
    };
  }

  async read(environmentId: string, relativePath: string, maxBytes?: number): Promise<FileReadReply> {
    const checked = checkWorkspacePath(relativePath);
    const file = this.files(environmentId).get(checked.relativePath);
    if (!file) throw new Error(`read ${checked.relativePath}: no such file`);
    // The cap counts characters here; the shell's counts bytes.
    const text = maxBytes === undefined ? file.text : file.text.slice(0, maxBytes);
    return {
      path: `memory://${environmentId}/${checked.relativePath}`,
      bytes: text.length,
      truncated: text.length < file.text.length,
      text,
    };
  }

  async list(environmentId: string, sub?: string): Promise<WorkspaceFileEntry[]> {
    const under = sub === undefined || sub.trim() === "" ? null : checkWorkspacePath(sub).relativePath;
    const rows: WorkspaceFileEntry[] = [];
    for (const [path, file] of this.files(environmentId))
      if (under === null || path === under || path.startsWith(`${under}/`))
        rows.push({ relativePath: path, size: utf8.encode(file.text).length, modifiedMs: file.modifiedMs });
    return rows.sort((a, b) => (a.relativePath < b.relativePath ? -1 : a.relativePath > b.relativePath ? 1 : 0));
  }
}
