// Tailor's file surface in the desktop shell: picking, allowing, scanning, reading, archive
// expansion, the text corpus and revealing or opening a file. Outside the shell every operation
// answers its fixed "needs the desktop app" form, so the browser build imports through browser files.

import type { EventHandler, InvokeArgs } from "../../shell/native";

export const NATIVE_MAX_DEPTH = 8;
export const NATIVE_MAX_FILES = 2000;
export const NATIVE_MAX_FILE_BYTES = 25 * 1024 * 1024;
export const NATIVE_MAX_ARCHIVE_BYTES = 500 * 1024 * 1024;

export const DROP_EVENT = "halyx://drag-drop";
export const SCAN_NEEDS_APP = "path scanning needs the desktop app";
export const READ_NEEDS_APP = "reading files by path needs the desktop app";
export const UNZIP_NEEDS_APP = "archive expansion needs the desktop app";

/** Files the default handler would run rather than show; the shell refuses them under Tailor roots too. */
const RUNNABLE_EXTENSIONS = new Set(
  "exe com bat cmd ps1 psm1 vbs vbe js jse wsf wsh hta lnk url msi msp scr pif cpl jar reg sh".split(" "),
);

export interface ScannedFile {
  path: string;
  name: string;
  ext: string;
  sizeBytes: number;
  modifiedAt: number;
}

export interface SkippedEntry {
  path: string;
  reason: string;
}

export interface ScanResult {
  files: ScannedFile[];
  skipped: SkippedEntry[];
  directories: string[];
  truncated: boolean;
}

export interface UnzipResult {
  destPath: string;
  files: ScannedFile[];
  skipped: SkippedEntry[];
  totalBytes: number;
  truncated: boolean;
}

export interface CorpusStats {
  files: number;
  bytes: number;
  location: string;
}

export type PickMode = "files" | "folder";

/** What the wrapper needs of the shell: the same calls as shell/native.ts, injected for tests. */
export interface ShellDoor {
  isShell(): boolean;
  invoke(cmd: string, args?: InvokeArgs): Promise<unknown>;
  listen(event: string, handler: EventHandler): Promise<() => void>;
  open(target: string): Promise<void>;
}

export type DropHandler = (paths: string[]) => void;

export interface TailorNative {
  isAvailable(): boolean;
  pickPaths(mode: PickMode): Promise<string[]>;
  allowPaths(paths: string[]): Promise<number>;
  scanPaths(paths: string[], ignore: string[]): Promise<ScanResult>;
  readBytes(path: string): Promise<Uint8Array>;
  unzip(path: string, archiveId: string, maxTotalBytes?: number): Promise<UnzipResult>;
  corpusWrite(key: string, contents: string): Promise<void>;
  corpusRead(key: string): Promise<string | null>;
  corpusDelete(key?: string): Promise<number>;
  corpusStats(): Promise<CorpusStats | null>;
  revealPath(path: string): Promise<boolean>;
  openPath(path: string): Promise<boolean>;
  onDropPaths(handler: DropHandler): () => void;
}

/** A binary reply as bytes: the shell answers a buffer or byte array, a JSON door a list of numbers. */
export function replyBytes(reply: unknown): Uint8Array {
  if (reply instanceof Uint8Array) return reply;
  if (reply instanceof ArrayBuffer) return new Uint8Array(reply);
  if (ArrayBuffer.isView(reply)) return new Uint8Array(reply.buffer, reply.byteOffset, reply.byteLength);
  if (Array.isArray(reply) && reply.every((n) => Number.isInteger(n) && n >= 0 && n <= 255))
    return Uint8Array.from(reply as number[]);
  throw new Error("the shell's reply holds no bytes");
}

export function isRunnableFile(path: string): boolean {
  const name = path.split(/[\\/]/).pop() ?? "";
  const dot = name.lastIndexOf(".");
  return dot > 0 && RUNNABLE_EXTENSIONS.has(name.slice(dot + 1).toLowerCase());
}

const textList = (value: unknown): string[] =>
  Array.isArray(value) ? value.filter((item): item is string => typeof item === "string") : [];

/** Whether a drag-and-drop payload is a drop with paths; answers the paths. */
export function droppedPaths(payload: unknown): string[] | null {
  if (typeof payload !== "object" || payload === null) return null;
  const { type, paths } = payload as { type?: unknown; paths?: unknown };
  if (type !== "drop") return null;
  const list = textList(paths);
  return list.length > 0 ? list : null;
}

export function createTailorNative(door: ShellDoor): TailorNative {
  const inShell = () => door.isShell();
  const quiet = async <T>(call: () => Promise<T>, fallback: T): Promise<T> => {
    try {
      return await call();
    } catch {
      return fallback;
    }
  };

  return {
    isAvailable: inShell,
    pickPaths: async (mode) => (inShell() ? textList(await door.invoke("tailor_pick_paths", { mode })) : []),
    allowPaths: async (paths) => {
      if (!inShell() || paths.length === 0) return 0;
      return quiet(async () => Number(await door.invoke("tailor_allow_paths", { paths })) || 0, 0);
    },
    scanPaths: async (paths, ignore) => {
      if (!inShell())
        return {
          files: [],
          skipped: paths.map((path) => ({ path, reason: SCAN_NEEDS_APP })),
          directories: [],
          truncated: false,
        };
      return (await door.invoke("tailor_scan_paths", {
        paths,
        maxDepth: NATIVE_MAX_DEPTH,
        maxFiles: NATIVE_MAX_FILES,
        maxFileBytes: NATIVE_MAX_FILE_BYTES,
        ignore,
      })) as ScanResult;
    },
    readBytes: async (path) => {
      if (!inShell()) throw new Error(READ_NEEDS_APP);
      return replyBytes(await door.invoke("tailor_read_bytes", { path, maxBytes: NATIVE_MAX_FILE_BYTES }));
    },
    unzip: async (path, archiveId, maxTotalBytes = NATIVE_MAX_ARCHIVE_BYTES) => {
      if (!inShell()) throw new Error(UNZIP_NEEDS_APP);
      return (await door.invoke("tailor_unzip", {
        path,
        destId: archiveId,
        maxTotalBytes: Math.max(0, Math.min(maxTotalBytes, NATIVE_MAX_ARCHIVE_BYTES)),
        maxEntryBytes: NATIVE_MAX_FILE_BYTES,
      })) as UnzipResult;
    },
    corpusWrite: async (key, contents) => {
      await door.invoke("tailor_corpus_write", { key, contents });
    },
    corpusRead: async (key) => {
      const text = await door.invoke("tailor_corpus_read", { key });
      return typeof text === "string" ? text : null;
    },
    corpusDelete: async (key) => Number(await door.invoke("tailor_corpus_delete", { key: key ?? null })) || 0,
    corpusStats: async () => {
      if (!inShell()) return null;
      return quiet(async () => {
        const stats = (await door.invoke("tailor_corpus_stats")) as {
          files?: unknown;
          bytes?: unknown;
          basePath?: unknown;
        };
        return {
          files: Number(stats.files) || 0,
          bytes: Number(stats.bytes) || 0,
          location: String(stats.basePath ?? ""),
        };
      }, null);
    },
    revealPath: async (path) => {
      if (!inShell()) return false;
      return quiet(async () => (await door.invoke("tailor_reveal_path", { path }), true), false);
    },
    openPath: async (path) => {
      if (!inShell() || isRunnableFile(path)) return false;
      return quiet(async () => (await door.open(path), true), false);
    },
    onDropPaths: (handler) => {
      if (!inShell()) return () => {};
      let stop: (() => void) | null = null;
      let stopped = false;
      void door
        .listen(DROP_EVENT, (event) => {
          const paths = droppedPaths(event.payload);
          if (paths && !stopped) handler(paths);
        })
        .then((unlisten) => {
          if (stopped) unlisten();
          else stop = unlisten;
        })
        .catch(() => undefined);
      return () => {
        stopped = true;
        stop?.();
      };
    },
  };
}
