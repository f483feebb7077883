// The import's pure rules: what changed since the last import, when to ask for a recalibration,
// which files lie in a folder, and which files may be macro exports and which artifacts are evidence.

import type { TailorDocument } from "../orgModel/orgModelTypes";
import { RECALIBRATE_MIN_CHAR_RATIO, RECALIBRATE_MIN_DOCS, TAILOR_LIMITS, type ImportArtifact } from "./importTypes";

export interface OfferedItem {
  origin: string;
  sizeBytes: number;
  modifiedAt?: number;
}

export interface IndexDiff {
  unchanged: Set<string>;
  toRead: Set<string>;
  stale: TailorDocument[];
}

export function diffAgainstIndex(indexed: readonly TailorDocument[], offered: readonly OfferedItem[]): IndexDiff {
  const byOrigin = new Map(indexed.map((document) => [document.origin, document]));
  const unchanged = new Set<string>();
  const toRead = new Set<string>();
  for (const item of offered) {
    const document = byOrigin.get(item.origin);
    const same =
      document !== undefined &&
      document.status !== "stale" &&
      document.status !== "failed" &&
      document.sizeBytes === item.sizeBytes &&
      typeof document.modifiedAt === "number" &&
      typeof item.modifiedAt === "number" &&
      document.modifiedAt === item.modifiedAt;
    (same ? unchanged : toRead).add(item.origin);
  }
  const offeredOrigins = new Set(offered.map((item) => item.origin));
  const stale = indexed.filter((document) => !offeredOrigins.has(document.origin) && document.status !== "stale");
  return { unchanged, toRead, stale };
}

export function shouldPromptRecalibrate(changedDocs: number, runChars: number, totalChars: number): boolean {
  if (changedDocs <= 0) return false;
  if (changedDocs >= RECALIBRATE_MIN_DOCS) return true;
  return totalChars > 0 && runChars / totalChars >= RECALIBRATE_MIN_CHAR_RATIO;
}

export const routedCollectionLabel = (label: string, localOnly: boolean | undefined) =>
  localOnly ? `${label} (local-only)` : label;

/** Whether a path lies inside a folder: the folder's text followed by a path separator. */
export function isInsideFolder(path: string, folder: string): boolean {
  const base = folder.replace(/[\\/]+$/, "");
  if (!path.startsWith(base) || path.length <= base.length) return false;
  const next = path[base.length];
  return next === "/" || next === "\\";
}

/** The folder's last path segment. */
export const lastSegment = (path: string) =>
  path
    .replace(/[\\/]+$/, "")
    .split(/[\\/]/)
    .pop() || path;

const MIN_EVIDENCE_CHARS = 40;

export function artifactIsEvidence(artifact: Pick<ImportArtifact, "type" | "content">): boolean {
  if (artifact.content.trim().length < MIN_EVIDENCE_CHARS) return false;
  if (artifact.type === "extracted_data") {
    try {
      const value = JSON.parse(artifact.content) as { captureKind?: unknown; rawContent?: unknown } | null;
      if (typeof value !== "object" || value === null) return false;
      if (value.captureKind === "inferred" || value.captureKind === "unavailable") return false;
      return typeof value.rawContent === "string" && value.rawContent.trim().length >= MIN_EVIDENCE_CHARS;
    } catch {
      return false;
    }
  }
  return artifact.type === "generated_text" || artifact.type === "composed_output";
}

export const isMacroExportCandidate = (ext: string, sizeBytes: number) =>
  ext === "json" && sizeBytes <= TAILOR_LIMITS.maxFileBytes;
