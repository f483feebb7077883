import QRCode from "qrcode";
import { describe, expect, it } from "vitest";
import { decodeQrPixels, qrCanvasSize } from "./qr";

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
