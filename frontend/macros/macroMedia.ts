// Step thumbnails: a frame of the step's window, scaled to at most 480 pixels wide and stored as a
// JPEG by the native media store; loaded back as data URLs for the macro views.

export interface RgbaImage {
  width: number;
  height: number;
  /** width × height × 4 bytes, row by row. */
  rgba: Uint8Array;
}

export interface ImageCodec {
  /** Null when the text is no PNG. */
  decodePng(base64: string): RgbaImage | null | Promise<RgbaImage | null>;
  encodeJpeg(image: RgbaImage, quality: number): Uint8Array | Promise<Uint8Array>;
}

export interface MacroMediaDeps {
  invoke: <T = unknown>(cmd: string, args?: Record<string, unknown>) => Promise<T>;
  isShell: () => boolean;
  now: () => number;
  /** A Base64 PNG of the window, or null. */
  captureFramePng: (windowId: string) => Promise<string | null>;
  codec: ImageCodec;
}

export interface MacroMedia {
  captureStepThumbnail(recordingId: string, seq: number, windowId: string): Promise<string | null>;
  loadThumbnailDataUrl(mediaRef: string): Promise<string | null>;
  deleteMediaForRecording(recordingId: string): void;
}

export const THUMBNAIL_MAX_WIDTH = 480;
export const THUMBNAIL_QUALITY = 0.6;
export const THUMBNAIL_THROTTLE_MS = 300;
const BASE64_CHUNK = 32768;
const JPEG_DATA_URL_PREFIX = "data:image/jpeg;base64,";

/** At most 480 wide, never enlarged, the height scaled alike; each side at least 1. */
export function thumbnailSize(width: number, height: number): { width: number; height: number } {
  if (width <= THUMBNAIL_MAX_WIDTH) return { width, height };
  const factor = THUMBNAIL_MAX_WIDTH / width;
  return { width: THUMBNAIL_MAX_WIDTH, height: Math.max(1, Math.round(height * factor)) };
}

/** Box-filtered downscale: each target pixel averages the source pixels it covers. */
export function scaleImage(image: RgbaImage, width: number, height: number): RgbaImage {
  if (width === image.width && height === image.height) return image;
  const out = new Uint8Array(width * height * 4);
  const xScale = image.width / width;
  const yScale = image.height / height;
  for (let y = 0; y < height; y++) {
    const y0 = Math.floor(y * yScale);
    const y1 = Math.max(y0 + 1, Math.min(image.height, Math.floor((y + 1) * yScale)));
    for (let x = 0; x < width; x++) {
      const x0 = Math.floor(x * xScale);
      const x1 = Math.max(x0 + 1, Math.min(image.width, Math.floor((x + 1) * xScale)));
      const sums = [0, 0, 0, 0];
      for (let sy = y0; sy < y1; sy++)
        for (let sx = x0; sx < x1; sx++) {
          const at = (sy * image.width + sx) * 4;
          for (let c = 0; c < 4; c++) sums[c] += image.rgba[at + c];
        }
      const count = (y1 - y0) * (x1 - x0);
      const to = (y * width + x) * 4;
      for (let c = 0; c < 4; c++) out[to + c] = Math.round(sums[c] / count);
    }
  }
  return { width, height, rgba: out };
}

/** Base64 of the bytes, built in chunks so no argument list grows with the image. */
export function bytesToBase64(bytes: Uint8Array): string {
  let binary = "";
  for (let at = 0; at < bytes.length; at += BASE64_CHUNK)
    binary += String.fromCharCode(...bytes.subarray(at, at + BASE64_CHUNK));
  return btoa(binary);
}

function isByteList(value: unknown): value is number[] {
  return Array.isArray(value) && value.length > 0;
}

export function createMacroMedia(deps: MacroMediaDeps): MacroMedia {
  let lastAttempt: number | null = null;
  // Recordings whose media went: a capture still under way for one must not bring its folder back.
  const deleted = new Set<string>();

  async function captureStepThumbnail(recordingId: string, seq: number, windowId: string): Promise<string | null> {
    if (!deps.isShell() || !recordingId || !Number.isFinite(seq)) return null;
    const now = deps.now();
    if (lastAttempt !== null && now - lastAttempt < THUMBNAIL_THROTTLE_MS) return null;
    lastAttempt = now; // before capturing: a failed capture counts too
    try {
      const png = await deps.captureFramePng(windowId);
      if (!png) return null;
      const image = await deps.codec.decodePng(png);
      if (!image || image.width <= 0 || image.height <= 0) return null;
      const size = thumbnailSize(image.width, image.height);
      const jpeg = await deps.codec.encodeJpeg(scaleImage(image, size.width, size.height), THUMBNAIL_QUALITY);
      if (deleted.has(recordingId)) return null;
      const ref = await deps.invoke<string>("save_macro_media", {
        recordingId,
        seq: Math.round(seq),
        bytes: Array.from(jpeg),
      });
      if (!deleted.has(recordingId)) return ref;
      deleteMediaForRecording(recordingId);
      return null;
    } catch {
      return null;
    }
  }

  async function loadThumbnailDataUrl(mediaRef: string): Promise<string | null> {
    if (!deps.isShell() || !mediaRef) return null;
    try {
      const bytes = await deps.invoke<unknown>("load_macro_media", { mediaRef });
      if (!isByteList(bytes)) return null;
      return JPEG_DATA_URL_PREFIX + bytesToBase64(Uint8Array.from(bytes));
    } catch {
      return null;
    }
  }

  function deleteMediaForRecording(recordingId: string): void {
    if (!deps.isShell() || !recordingId) return;
    deleted.add(recordingId);
    deps.invoke("delete_macro_media", { recordingId }).catch(() => undefined);
  }

  return { captureStepThumbnail, loadThumbnailDataUrl, deleteMediaForRecording };
}
