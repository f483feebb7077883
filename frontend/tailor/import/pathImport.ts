// Paths picked or dropped: folders into their own collections, loose files into "Dropped files",
// archives expanded natively (nested ones once more, within one expansion budget per import).

import { errorText } from "../../common/errorText";
import { contentHash } from "../orgModel/contentHash";
import type { DocumentSourceKind, TailorCollection, TailorDocument } from "../orgModel/orgModelTypes";
import type { ScannedFile, SkippedEntry, TailorNative } from "../native/tailorNative";
import { isInsideFolder } from "./importRules";
import { type RunBatch, newRunBatch } from "./runBatch";
import {
  type ImportItem,
  type ImportOptions,
  type ImportReceipt,
  TAILOR_DEFAULT_IGNORE,
  TAILOR_LIMITS,
} from "./importTypes";

export const NESTED_ARCHIVE = "nested archive";
export const NESTED_DEPTH_LIMIT = "nested archive (depth limit)";
export const ARCHIVE_GONE = "archive no longer exists";
const MIB = 1024 * 1024;
export const NESTED_OVER_BUDGET = `total expansion would exceed ${TAILOR_LIMITS.maxArchiveExpansionBytes / MIB} MB`;

export interface RunSpec {
  collection: TailorCollection;
  items: ImportItem[];
  skipped: SkippedEntry[];
  truncated?: boolean;
  options: ImportOptions;
  batch?: RunBatch;
}

/** What path imports need of the service: collections and the job chain. */
export interface PathImportHost {
  native: TailorNative;
  folderCollection(rootPath: string, localOnly: boolean | undefined): TailorCollection;
  zipCollection(archive: ScannedFile, localOnly: boolean | undefined): TailorCollection;
  targetCollection(options: ImportOptions): TailorCollection;
  documentsOf(collectionId: string): readonly TailorDocument[];
  run(spec: RunSpec): Promise<ImportReceipt>;
  /** Ends a batch after its last run: one synthesis, one receipt; null when nothing ran. */
  finish(batch: RunBatch): Promise<ImportReceipt | null>;
}

export const scannedItem = (file: ScannedFile, sourceKind: DocumentSourceKind): ImportItem => ({
  path: file.path,
  name: file.name,
  ext: file.ext,
  sizeBytes: file.sizeBytes,
  modifiedAt: file.modifiedAt,
  sourceKind,
});

const within = (path: string, folder: string) => path === folder || isInsideFolder(path, folder);

/** A drop: each folder, each archive in it or beside it and the loose files are runs of one batch. */
export async function importPaths(host: PathImportHost, paths: string[], options: ImportOptions) {
  await host.native.allowPaths(paths);
  const scan = await host.native.scanPaths(paths, [...TAILOR_DEFAULT_IGNORE]);
  const batch = newRunBatch();
  for (const folder of scan.directories) {
    const collection = host.folderCollection(folder, options.localOnly);
    const kind: DocumentSourceKind = collection.watch ? "watched_folder" : "folder";
    const inside = scan.files.filter((f) => isInsideFolder(f.path, folder));
    await host.run({
      collection,
      items: inside.filter((f) => f.ext !== "zip").map((f) => scannedItem(f, kind)),
      skipped: scan.skipped.filter((s) => within(s.path, folder)),
      truncated: scan.truncated,
      options,
      batch,
    });
    // An archive in a folder is expanded like a loose one, into its own collection.
    for (const archive of inside.filter((f) => f.ext === "zip")) await importZip(host, archive, options, batch);
  }
  const loose = scan.files.filter((f) => !scan.directories.some((folder) => isInsideFolder(f.path, folder)));
  const looseSkipped = scan.skipped.filter((s) => !scan.directories.some((folder) => within(s.path, folder)));
  for (const archive of loose.filter((f) => f.ext === "zip")) await importZip(host, archive, options, batch);
  const files = loose.filter((f) => f.ext !== "zip");
  // Skipped entries under no folder are reported even when no loose file came with them.
  if (files.length > 0 || looseSkipped.length > 0 || (batch.runs.length === 0 && scan.skipped.length > 0))
    await host.run({
      collection: host.targetCollection(options),
      items: files.map((f) => scannedItem(f, "file")),
      skipped: looseSkipped,
      truncated: scan.truncated,
      options,
      batch,
    });
  return host.finish(batch);
}

export async function importZip(host: PathImportHost, archive: ScannedFile, options: ImportOptions, batch?: RunBatch) {
  const collection = host.zipCollection(archive, options.localOnly);
  // An archive untouched since its last import is not expanded again: an expansion writes fresh
  // files, so every document would be read once more only to find the same bytes.
  const known = host.documentsOf(collection.id).filter((d) => d.status !== "stale");
  const synced = collection.lastSyncedAt ?? 0;
  if (known.length > 0 && archive.modifiedAt > 0 && archive.modifiedAt <= synced)
    return host.run({
      collection,
      items: known.map((d) => ({
        path: d.origin,
        name: d.name,
        ext: d.ext,
        sizeBytes: d.sizeBytes,
        modifiedAt: d.modifiedAt,
        sourceKind: "zip",
      })),
      skipped: [],
      options,
      batch,
    });
  const archiveId = `zip_${contentHash(archive.path).slice(0, 12)}`;
  const files: ScannedFile[] = [];
  const skipped: SkippedEntry[] = [];
  let truncated = false;
  try {
    const outer = await host.native.unzip(archive.path, archiveId);
    files.push(...outer.files);
    truncated = outer.truncated;
    skipped.push(...outer.skipped.filter((s) => s.reason !== NESTED_ARCHIVE));
    // One expansion budget for the whole import, nested archives included.
    let budget = TAILOR_LIMITS.maxArchiveExpansionBytes - outer.totalBytes;
    for (const nested of outer.skipped.filter((s) => s.reason === NESTED_ARCHIVE)) {
      if (budget <= 0) {
        skipped.push({ path: nested.path, reason: NESTED_OVER_BUDGET });
        truncated = true;
        continue;
      }
      try {
        const inner = await host.native.unzip(
          nested.path,
          `${archiveId}_${contentHash(nested.path).slice(0, 8)}`,
          budget,
        );
        budget -= inner.totalBytes;
        truncated ||= inner.truncated;
        files.push(...inner.files);
        skipped.push(
          ...inner.skipped.map((s) => (s.reason === NESTED_ARCHIVE ? { path: s.path, reason: NESTED_DEPTH_LIMIT } : s)),
        );
      } catch (error) {
        skipped.push({ path: nested.path, reason: `nested archive failed: ${errorText(error)}` });
      }
    }
  } catch (error) {
    return host.run({
      collection,
      items: [],
      skipped: [{ path: archive.path, reason: `archive failed: ${errorText(error)}` }],
      truncated: true,
      options,
      batch,
    });
  }
  return host.run({ collection, items: files.map((f) => scannedItem(f, "zip")), skipped, truncated, options, batch });
}

export async function resyncArchive(host: PathImportHost, collection: TailorCollection, options: ImportOptions) {
  const root = collection.rootPath as string;
  const scan = await host.native.scanPaths([root], collection.ignore);
  const archive = scan.files.find((f) => f.path === root) ?? scan.files[0];
  if (archive) return importZip(host, archive, { ...options, collectionId: collection.id });
  return host.run({ collection, items: [], skipped: [{ path: root, reason: ARCHIVE_GONE }], options });
}

export async function resyncFolder(host: PathImportHost, collection: TailorCollection, options: ImportOptions) {
  const root = collection.rootPath as string;
  const scan = await host.native.scanPaths([root], collection.ignore);
  const kind: DocumentSourceKind = collection.watch ? "watched_folder" : "folder";
  const batch = newRunBatch();
  await host.run({
    collection,
    items: scan.files.filter((f) => f.ext !== "zip").map((f) => scannedItem(f, kind)),
    skipped: scan.skipped,
    truncated: scan.truncated,
    options,
    batch,
  });
  for (const archive of scan.files.filter((f) => f.ext === "zip"))
    await importZip(host, archive, { ...options, collectionId: undefined }, batch);
  return host.finish(batch);
}
