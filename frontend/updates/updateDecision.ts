// Whether a hosted installer is newer than this installation: by its date against what was already
// seen, by its fingerprint when the host gives no date, and by the manifest's version last.

export interface InstallerMetadata {
  lastModified?: string;
  etag?: string;
  contentLength?: number;
}

export interface UpdateWatermark {
  lastModified: string;
  etag: string;
  contentLength: number | null;
  seenAt: string;
}

export type UpdateReason = "date" | "fingerprint" | "version";

export interface UpdateDecisionInput {
  installDate: string | null | undefined;
  watermark: Partial<UpdateWatermark> | null | undefined;
  installer: InstallerMetadata;
  manifestVersion: string | null | undefined;
  currentVersion: string;
}

export interface UpdateDecision {
  update: boolean;
  reason?: UpdateReason;
  degraded: boolean;
}

/** Milliseconds of a date text, or 0 when absent or unreadable. */
function dateValue(text: string | null | undefined): number {
  if (typeof text !== "string" || !text.trim()) return 0;
  const value = Date.parse(text);
  return Number.isFinite(value) ? value : 0;
}

function versionParts(text: string): number[] | null {
  const trimmed = text.trim().replace(/^v/i, "");
  if (!trimmed) return null;
  const parts = trimmed.split(".");
  const numbers: number[] = [];
  for (const part of parts) {
    if (!/^\d+$/.test(part)) return null;
    numbers.push(Number(part));
  }
  return numbers;
}

export function isNewerVersion(candidate: string | null | undefined, current: string | null | undefined): boolean {
  if (!candidate?.trim() || !current?.trim()) return false;
  const a = versionParts(candidate);
  const b = versionParts(current);
  if (!a || !b) return false;
  for (let i = 0; i < Math.max(a.length, b.length); i++) {
    const left = a[i] ?? 0;
    const right = b[i] ?? 0;
    if (left !== right) return left > right;
  }
  return false;
}

export function decideUpdate(input: UpdateDecisionInput): UpdateDecision {
  const { installer, watermark } = input;
  const baseline = Math.max(dateValue(input.installDate), dateValue(watermark?.lastModified));
  const published = dateValue(installer.lastModified);
  if (published > 0 && published > baseline) return { update: true, reason: "date", degraded: false };
  if (published === 0 && watermark) {
    const etagChanged = (installer.etag ?? "") !== (watermark.etag ?? "");
    const lengthChanged = (installer.contentLength ?? null) !== (watermark.contentLength ?? null);
    if (etagChanged || lengthChanged) return { update: true, reason: "fingerprint", degraded: false };
  }
  if (isNewerVersion(input.manifestVersion, input.currentVersion))
    return { update: true, reason: "version", degraded: false };
  const degraded =
    installer.lastModified === undefined && installer.etag === undefined && installer.contentLength === undefined;
  return { update: false, degraded };
}

/** The installer metadata of a HEAD answer's headers (names compared in lower case). */
export function installerMetadataOf(headers: Record<string, unknown>): InstallerMetadata {
  const lower = new Map<string, string>();
  for (const [name, value] of Object.entries(headers))
    if (typeof value === "string") lower.set(name.toLowerCase(), value);
  const metadata: InstallerMetadata = {};
  const lastModified = lower.get("last-modified")?.trim();
  const etag = lower.get("etag")?.trim();
  const length = lower.get("content-length")?.trim();
  if (lastModified) metadata.lastModified = lastModified;
  if (etag) metadata.etag = etag;
  if (length && /^\d+$/.test(length)) metadata.contentLength = Number(length);
  return metadata;
}
