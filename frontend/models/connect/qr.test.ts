import QRCode from "qrcode";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { decodeQrFromImage, decodeQrPixels, qrCanvasSize, UnreadableImageError } from "./qr";

/** A QR code as RGBA pixels, each module `scale` pixels, with a quiet zone; `inverted` swaps dark and light. */
function qrPixels(text: string, { scale = 4, inverted = false } = {}) {
  const code = QRCode.create(text, { errorCorrectionLevel: "M" });
  const modules = code.modules.size;
  const margin = 4;
  const side = (modules + margin * 2) * scale;
  const rgba = new Uint8ClampedArray(side * side * 4);
  for (let y = 0; y < side; y++) {
    for (let x = 0; x < side; x++) {
      const mx = Math.floor(x / scale) - margin;
      const my = Math.floor(y / scale) - margin;
      const inside = mx >= 0 && my >= 0 && mx < modules && my < modules;
      const dark = inside && code.modules.get(my, mx) === 1;
      const value = dark !== inverted ? 0 : 255;
      const at = (y * side + x) * 4;
      rgba.set([value, value, value, 255], at);
    }
  }
  return { rgba, side };
}

describe("decodeQrPixels", () => {
  const link = "http://127.0.0.1:8088/connect#k=sk-qr-123&m=corvanthe%2Fdeep";

  it.each([
    ["a normal code", false],
    ["an inverted code", true],
  ])("reads %s", async (_name, inverted) => {
    const { rgba, side } = qrPixels(link, { inverted });
    expect(await decodeQrPixels(rgba, side, side)).toBe(link);
  });

  it("finds nothing on a blank image, and refuses pixels shorter than the size", async () => {
    const blank = new Uint8ClampedArray(200 * 200 * 4).fill(255);
    expect(await decodeQrPixels(blank, 200, 200)).toBeNull();
    expect(await decodeQrPixels(blank, 400, 400)).toBeNull();
  });
});

describe("qrCanvasSize", () => {
  it.each([
    [800, 600, 800, 600],
    [4032, 3024, 1600, 1200],
    [1000, 3200, 500, 1600],
  ])("%ix%i", (w, h, ew, eh) => {
    expect(qrCanvasSize(w, h)).toEqual({ width: ew, height: eh });
  });
});

// Stand-ins for the engine's decoder and canvas. A blob's picture has the size its test gives (an
// orientation tag can turn it away from the header's size); the canvas reads back a QR code.
class FakeBitmap {
  closed = false;
  constructor(
    readonly width: number,
    readonly height: number,
  ) {}
  close() {
    this.closed = true;
  }
}

/** A file's first bytes: a PNG or JPEG header stating `width`×`height`, or a GIF's. */
function header(kind: "png" | "jpeg" | "gif", width: number, height: number): Uint8Array<ArrayBuffer> {
  const be16 = (n: number) => [n >> 8, n & 0xff];
  const be32 = (n: number) => [n >>> 24, (n >> 16) & 0xff, (n >> 8) & 0xff, n & 0xff];
  if (kind === "png")
    return new Uint8Array([
      0x89,
      0x50,
      0x4e,
      0x47,
      0x0d,
      0x0a,
      0x1a,
      0x0a,
      ...be32(13),
      0x49,
      0x48,
      0x44,
      0x52,
      ...be32(width),
      ...be32(height),
    ]);
  if (kind === "jpeg")
    return new Uint8Array([0xff, 0xd8, 0xff, 0xc0, 0, 11, 8, ...be16(height), ...be16(width), 1, 1, 0x11, 0]);
  return new TextEncoder().encode("GIF89a");
}

describe("decodeQrFromImage without a built-in detector", () => {
  const link = "http://127.0.0.1:8088/connect#k=sk-qr-123";
  const pictures = new WeakMap<Blob, { width: number; height: number }>();
  let decodes: { full: boolean; options?: ImageBitmapOptions }[];
  let bitmaps: FakeBitmap[];
  let draws: { width: number; height: number; smoothing: boolean }[];
  let refuse: (options?: ImageBitmapOptions) => boolean;

  const picture = (bytes: Uint8Array<ArrayBuffer>, width: number, height: number) => {
    const blob = new Blob([bytes, new Uint8Array(64)]);
    pictures.set(blob, { width, height });
    return blob;
  };

  beforeEach(() => {
    decodes = [];
    bitmaps = [];
    draws = [];
    refuse = () => false;
    vi.stubGlobal("ImageBitmap", FakeBitmap);
    vi.stubGlobal("createImageBitmap", async (source: Blob | FakeBitmap, options?: ImageBitmapOptions) => {
      const size = source instanceof FakeBitmap ? source : pictures.get(source);
      decodes.push({ full: !(source instanceof FakeBitmap), options });
      if (!size || refuse(options))
        throw new DOMException("The source image could not be decoded.", "InvalidStateError");
      const { resizeWidth: w, resizeHeight: h } = options ?? {};
      const bitmap = new FakeBitmap(
        w ?? (h ? Math.ceil((size.width * h) / size.height) : size.width),
        h ?? (w ? Math.ceil((size.height * w) / size.width) : size.height),
      );
      bitmaps.push(bitmap);
      return bitmap;
    });
    const code = qrPixels(link);
    vi.stubGlobal("document", {
      createElement: () => {
        const canvas = { width: 0, height: 0, getContext: () => context };
        const context = {
          imageSmoothingEnabled: true,
          drawImage(_source: unknown, _x: number, _y: number, width: number, height: number) {
            draws.push({ width, height, smoothing: context.imageSmoothingEnabled });
          },
          getImageData: (_x: number, _y: number, width: number, height: number) => {
            // White, with the code in the top left corner.
            const data = new Uint8ClampedArray(width * height * 4).fill(255);
            for (let row = 0; row < code.side; row++)
              data.set(code.rgba.subarray(row * code.side * 4, (row + 1) * code.side * 4), row * width * 4);
            return { data };
          },
        };
        return canvas;
      },
    });
  });
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    [
      "a large PNG: decoded straight to 1600 wide",
      header("png", 4032, 3024),
      [4032, 3024],
      [{ resizeWidth: 1600, resizeQuality: "pixelated" }],
      [1600, 1200],
    ],
    [
      "a tall JPEG: decoded straight to 1600 high",
      header("jpeg", 3024, 4032),
      [3024, 4032],
      [{ resizeHeight: 1600, resizeQuality: "pixelated" }],
      [1200, 1600],
    ],
    ["a small PNG: decoded as it is, never enlarged", header("png", 800, 600), [800, 600], [undefined], [800, 600]],
    [
      "a JPEG its orientation tag turns: the bitmap scaled again to fit",
      header("jpeg", 4032, 3024),
      [3024, 4032],
      [
        { resizeWidth: 1600, resizeQuality: "pixelated" },
        { resizeWidth: 1200, resizeHeight: 1600, resizeQuality: "pixelated" },
      ],
      [1200, 1600],
    ],
    [
      "a GIF (no header read): decoded at full size, then scaled",
      header("gif", 0, 0),
      [2000, 1000],
      [undefined, { resizeWidth: 1600, resizeHeight: 800, resizeQuality: "pixelated" }],
      [1600, 800],
    ],
  ])("%s", async (_name, bytes, [width, height], options, [canvasWidth, canvasHeight]) => {
    expect(await decodeQrFromImage(picture(bytes, width, height))).toBe(link);
    expect(decodes.map((d) => d.options)).toEqual(options);
    expect(draws).toEqual([{ width: canvasWidth, height: canvasHeight, smoothing: false }]);
    expect(bitmaps.every((b) => b.closed)).toBe(true);
  });

  it("decodes at full size where the engine refuses the reduced size, and still reads at most 1600", async () => {
    refuse = (options) => options?.resizeWidth === 1600 && options.resizeHeight === undefined;
    expect(await decodeQrFromImage(picture(header("png", 4032, 3024), 4032, 3024))).toBe(link);
    expect(decodes.map((d) => [d.full, d.options?.resizeWidth])).toEqual([
      [true, 1600],
      [true, undefined],
      [false, 1600],
    ]);
    expect(draws).toEqual([{ width: 1600, height: 1200, smoothing: false }]);
  });

  it("says an image that decodes neither way is unreadable", async () => {
    const broken = new Blob([header("png", 4032, 3024)]); // no picture behind the header
    await expect(decodeQrFromImage(broken)).rejects.toBeInstanceOf(UnreadableImageError);
    expect(draws).toEqual([]);
  });

  it.each([
    ["offers qr_code: it reads the full-size picture", ["qr_code", "ean_13"], "from the detector", 1],
    ["offers no qr_code: jsQR reads it", ["ean_13"], link, 0],
  ])("a built-in detector that %s", async (_name, formats, expected, detections) => {
    const seen: FakeBitmap[] = [];
    vi.stubGlobal(
      "BarcodeDetector",
      class {
        static getSupportedFormats = async () => formats;
        async detect(source: FakeBitmap) {
          seen.push(source);
          return [{ rawValue: "from the detector" }];
        }
      },
    );
    expect(await decodeQrFromImage(picture(header("png", 4032, 3024), 4032, 3024))).toBe(expected);
    expect(seen.map((b) => [b.width, b.height])).toEqual(detections ? [[4032, 3024]] : []);
    expect(bitmaps.every((b) => b.closed)).toBe(true);
  });
});
