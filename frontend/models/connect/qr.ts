// Reading a QR code from an image or a camera frame: the webview's own barcode detector where it
// reads QR codes, else the jsQR decoder (loaded on first use) over the pixels of a canvas no larger
// than 1600 pixels on its longer side.

import { IMAGE_HEADER_BYTES, imageHeaderSize, type PixelSize } from "./imageHeader";

export const QR_MAX_SIDE = 1600;

type JsQr = typeof import("jsqr").default;
let jsQrModule: Promise<JsQr> | null = null;
const loadJsQr = () => (jsQrModule ??= import("jsqr").then((m) => m.default));

/** Decodes one QR code from RGBA pixels, trying the normal and the inverted image. */
export async function decodeQrPixels(rgba: Uint8ClampedArray, width: number, height: number): Promise<string | null> {
  if (width <= 0 || height <= 0 || rgba.length < width * height * 4) return null;
  const jsQR = await loadJsQr();
  const code = jsQR(rgba, width, height, { inversionAttempts: "attemptBoth" });
  return code ? code.data : null;
}

/** The size to draw at: the longer side at most 1600 pixels, never enlarged. */
export function qrCanvasSize(width: number, height: number): { width: number; height: number } {
  const longer = Math.max(width, height);
  if (longer <= QR_MAX_SIDE) return { width, height };
  const scale = QR_MAX_SIDE / longer;
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}

/** The image could not be decoded as a picture at all (not "no code in it"). */
export class UnreadableImageError extends Error {
  constructor() {
    super("That image could not be read. Try a PNG or JPEG screenshot of the QR.");
    this.name = "UnreadableImageError";
  }
}

interface DetectedBarcode {
  rawValue: string;
}
interface BarcodeDetectorLike {
  detect(source: CanvasImageSource | Blob): Promise<DetectedBarcode[]>;
}
interface BarcodeDetectorClass {
  new (options: { formats: string[] }): BarcodeDetectorLike;
  getSupportedFormats?(): Promise<string[]>;
}

async function builtInDetector(): Promise<BarcodeDetectorLike | null> {
  const Detector = (globalThis as { BarcodeDetector?: BarcodeDetectorClass }).BarcodeDetector;
  if (!Detector) return null;
  try {
    const formats = (await Detector.getSupportedFormats?.()) ?? [];
    return formats.includes("qr_code") ? new Detector({ formats: ["qr_code"] }) : null;
  } catch {
    return null;
  }
}

/** The bitmap at the decoding size, resized without smoothing where the engine can do it. */
async function scaledBitmap(source: ImageBitmap, size: { width: number; height: number }): Promise<ImageBitmap | null> {
  if (size.width === source.width && size.height === source.height) return null;
  try {
    return await createImageBitmap(source, {
      resizeWidth: size.width,
      resizeHeight: size.height,
      resizeQuality: "pixelated",
    });
  } catch {
    return null; // the canvas scales it instead
  }
}

async function decodeDrawable(source: CanvasImageSource, width: number, height: number): Promise<string | null> {
  const size = qrCanvasSize(width, height);
  const resized =
    typeof ImageBitmap !== "undefined" && source instanceof ImageBitmap ? await scaledBitmap(source, size) : null;
  try {
    return await decodeOnCanvas(resized ?? source, size);
  } finally {
    resized?.close();
  }
}

async function decodeOnCanvas(
  source: CanvasImageSource,
  size: { width: number; height: number },
): Promise<string | null> {
  const canvas = document.createElement("canvas");
  canvas.width = size.width;
  canvas.height = size.height;
  const context = canvas.getContext("2d", { willReadFrequently: true });
  if (!context) return null;
  context.imageSmoothingEnabled = false;
  context.drawImage(source, 0, 0, size.width, size.height);
  const pixels = context.getImageData(0, 0, size.width, size.height);
  return decodeQrPixels(pixels.data, size.width, size.height);
}

/** The size to ask the decoder for, from the header's size: the longer side only, so the engine
 * keeps the proportions even where the file's orientation tag turns the picture; null below 1600. */
function decodeTarget(header: PixelSize | null): ImageBitmapOptions | null {
  if (!header || Math.max(header.width, header.height) <= QR_MAX_SIDE) return null;
  return header.width >= header.height ? { resizeWidth: QR_MAX_SIDE } : { resizeHeight: QR_MAX_SIDE };
}

async function headerSize(image: Blob): Promise<PixelSize | null> {
  try {
    return imageHeaderSize(new Uint8Array(await image.slice(0, IMAGE_HEADER_BYTES).arrayBuffer()));
  } catch {
    return null;
  }
}

/** The picture as a bitmap; a large PNG or JPEG decoded straight to the reading size, so its
 * full-size bitmap is never made. */
async function imageBitmap(image: Blob, target: ImageBitmapOptions | null): Promise<ImageBitmap> {
  if (target) {
    try {
      return await createImageBitmap(image, { ...target, resizeQuality: "pixelated" });
    } catch {
      // decoded at full size below, which also tells an unreadable image
    }
  }
  try {
    return await createImageBitmap(image);
  } catch {
    throw new UnreadableImageError();
  }
}

export async function decodeQrFromImage(image: Blob): Promise<string | null> {
  const detector = await builtInDetector();
  const bitmap = await imageBitmap(image, detector ? null : decodeTarget(await headerSize(image)));
  try {
    if (detector) return (await detector.detect(bitmap))[0]?.rawValue ?? null;
    return await decodeDrawable(bitmap, bitmap.width, bitmap.height);
  } finally {
    bitmap.close();
  }
}

export async function decodeQrFromVideo(video: HTMLVideoElement): Promise<string | null> {
  // HAVE_CURRENT_DATA or better, and a frame size: before that there is nothing to read.
  if (video.readyState < 2 || !video.videoWidth) return null;
  const detector = await builtInDetector();
  if (detector) return (await detector.detect(video))[0]?.rawValue ?? null;
  return decodeDrawable(video, video.videoWidth, video.videoHeight);
}
