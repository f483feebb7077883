import { PNG } from "pngjs";
import { describe, expect, it } from "vitest";
import { imageHeaderSize } from "./imageHeader";

const png = (width: number, height: number) => new Uint8Array(PNG.sync.write(new PNG({ width, height })));

/** A JPEG's marker segments: [marker, body bytes] each, after the start-of-image marker. */
function jpeg(...segments: [number, number[]][]): Uint8Array {
  const bytes = [0xff, 0xd8];
  for (const [marker, body] of segments) {
    bytes.push(0xff, marker);
    if (body.length > 0 || marker < 0xd0 || marker > 0xd9) {
      const length = body.length + 2;
      bytes.push(length >> 8, length & 0xff, ...body);
    }
  }
  return new Uint8Array(bytes);
}
/** A frame header body: precision, height, width, one component. */
const frame = (width: number, height: number) => [
  8,
  height >> 8,
  height & 0xff,
  width >> 8,
  width & 0xff,
  1,
  1,
  0x11,
  0,
];
const app1 = new Array<number>(3000).fill(0x45); // metadata the reader has to step over

describe("imageHeaderSize", () => {
  it.each([
    ["a PNG", png(4032, 3024), { width: 4032, height: 3024 }],
    ["a small PNG", png(3, 1), { width: 3, height: 1 }],
    [
      "a baseline JPEG after metadata",
      jpeg([0xe0, [0x4a, 0x46]], [0xe1, app1], [0xc0, frame(4032, 3024)]),
      { width: 4032, height: 3024 },
    ],
    ["a progressive JPEG", jpeg([0xc2, frame(1200, 1600)]), { width: 1200, height: 1600 }],
    [
      "a JPEG whose Huffman tables come first (C4 is not a frame)",
      jpeg([0xc4, [0, 1, 2, 3, 4, 5, 6, 7]], [0xc1, frame(64, 48)]),
      { width: 64, height: 48 },
    ],
  ])("reads %s", (_name, bytes, size) => {
    expect(imageHeaderSize(bytes)).toEqual(size);
  });

  it("steps over fill bytes between JPEG segments", () => {
    const plain = jpeg([0xe0, [1, 2]], [0xc0, frame(10, 20)]);
    const filled = new Uint8Array([...plain.slice(0, 8), 0xff, 0xff, ...plain.slice(8)]);
    expect(imageHeaderSize(filled)).toEqual({ width: 10, height: 20 });
  });

  it.each([
    ["empty bytes", new Uint8Array()],
    ["a GIF", new TextEncoder().encode("GIF89a\x10\x00\x10\x00")],
    ["a PNG cut inside its header", png(100, 100).slice(0, 20)],
    [
      "a PNG whose first chunk is not its header",
      (() => {
        const b = png(8, 8);
        b.set([0x49, 0x44, 0x41, 0x54], 12);
        return b;
      })(),
    ],
    [
      "a PNG stating a width of 0",
      (() => {
        const b = png(8, 8);
        b.set([0, 0, 0, 0], 16);
        return b;
      })(),
    ],
    ["a JPEG with scan data before any frame", jpeg([0xda, [1, 2, 3]], [0xc0, frame(10, 10)])],
    ["a JPEG ending before any frame", jpeg([0xe0, [1]], [0xd9, []])],
    ["a JPEG whose height comes later in the scan", jpeg([0xc0, frame(640, 0)])],
    ["a JPEG cut inside its frame header", jpeg([0xc0, frame(640, 480)]).slice(0, 9)],
    ["a JPEG whose metadata runs past the end", jpeg([0xe1, app1]).slice(0, 100)],
    ["a JPEG segment with a length below 2", new Uint8Array([0xff, 0xd8, 0xff, 0xe0, 0x00, 0x01, 0xff, 0xc0])],
    [
      "a JPEG with a stray byte where a marker belongs",
      new Uint8Array([0xff, 0xd8, 0x00, 0xc0, 0, 17, 8, 0, 10, 0, 10]),
    ],
  ])("gives null for %s", (_name, bytes) => {
    expect(imageHeaderSize(bytes)).toBeNull();
  });

  it("reads a header from a view into a larger buffer", () => {
    const bytes = png(40, 30);
    const padded = new Uint8Array(bytes.length + 16);
    padded.set(bytes, 16);
    expect(imageHeaderSize(padded.subarray(16))).toEqual({ width: 40, height: 30 });
  });
});
