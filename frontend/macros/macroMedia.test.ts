import jpeg from "jpeg-js";
import { PNG } from "pngjs";
import { describe, expect, it, vi } from "vitest";
import { type ImageCodec, type MacroMediaDeps, bytesToBase64, createMacroMedia } from "./macroMedia";

const nodeCodec: ImageCodec = {
  decodePng(base64) {
    try {
      const png = PNG.sync.read(Buffer.from(base64, "base64"));
      return { width: png.width, height: png.height, rgba: new Uint8Array(png.data) };
    } catch {
      return null;
    }
  },
  encodeJpeg(image, quality) {
    const encoded = jpeg.encode(
      { width: image.width, height: image.height, data: Buffer.from(image.rgba) },
      Math.round(quality * 100),
    );
    return new Uint8Array(encoded.data);
  },
};

function pngBase64(width: number, height: number): string {
  const png = new PNG({ width, height });
  for (let i = 0; i < png.data.length; i += 4) {
    png.data[i] = (i / 4) % 251;
    png.data[i + 1] = 80;
    png.data[i + 2] = 160;
    png.data[i + 3] = 255;
  }
  return PNG.sync.write(png).toString("base64");
}

function fakeMedia(overrides: Partial<MacroMediaDeps> = {}) {
  const saved: { recordingId: string; seq: number; bytes: number[] }[] = [];
  const calls: string[] = [];
  let clock = 10_000;
  const media = createMacroMedia({
    invoke: async <T>(cmd: string, args?: Record<string, unknown>) => {
      calls.push(cmd);
      if (cmd === "save_macro_media") {
        const entry = args as { recordingId: string; seq: number; bytes: number[] };
        saved.push(entry);
        return `macro-media/${entry.recordingId}/${entry.seq}.jpg` as T;
      }
      return null as T;
    },
    isShell: () => true,
    now: () => clock,
    captureFramePng: async () => pngBase64(1920, 1080),
    codec: nodeCodec,
    ...overrides,
  });
  return { media, saved, calls, advance: (ms: number) => (clock += ms) };
}

function jpegSize(bytes: number[]) {
  const decoded = jpeg.decode(Uint8Array.from(bytes));
  return { width: decoded.width, height: decoded.height };
}

describe("macro media thumbnails", () => {
  it("scales real frames to at most 480 wide and never enlarges", async () => {
    const big = fakeMedia();
    expect(await big.media.captureStepThumbnail("rec-1", 2.6, "native_5")).toBe("macro-media/rec-1/3.jpg");
    expect(big.saved[0].seq).toBe(3);
    expect(jpegSize(big.saved[0].bytes)).toEqual({ width: 480, height: 270 });

    const small = fakeMedia({ captureFramePng: async () => pngBase64(10, 10) });
    expect(await small.media.captureStepThumbnail("rec-1", 1, "native_5")).toBe("macro-media/rec-1/1.jpg");
    expect(jpegSize(small.saved[0].bytes)).toEqual({ width: 10, height: 10 });
  });

  it("throttles attempts 300 ms apart on the injected clock, failed captures included", async () => {
    let frames = 0;
    const door = fakeMedia({
      captureFramePng: async () => (++frames === 1 ? null : pngBase64(20, 10)),
    });
    expect(await door.media.captureStepThumbnail("r", 1, "native_1")).toBeNull(); // no frame, still counts
    door.advance(100);
    expect(await door.media.captureStepThumbnail("r", 2, "native_1")).toBeNull();
    expect(frames).toBe(1);
    door.advance(200);
    expect(await door.media.captureStepThumbnail("r", 3, "native_1")).toBe("macro-media/r/3.jpg");
  });

  it("answers null on every failure", async () => {
    const cases: [string, Partial<MacroMediaDeps>, string, number][] = [
      ["outside the shell", { isShell: () => false }, "r", 1],
      ["no recording id", {}, "", 1],
      ["step not finite", {}, "r", Number.NaN],
      ["capture throws", { captureFramePng: async () => Promise.reject(new Error("gone")) }, "r", 1],
      ["not a PNG", { captureFramePng: async () => "bm90IGEgcG5n" }, "r", 1],
      [
        "save fails",
        {
          invoke: async () => {
            throw new Error("invalid recording id: r");
          },
        },
        "r",
        1,
      ],
      [
        "zero-sized image",
        { codec: { ...nodeCodec, decodePng: () => ({ width: 0, height: 0, rgba: new Uint8Array() }) } },
        "r",
        1,
      ],
    ];
    for (const [name, overrides, id, seq] of cases) {
      const door = fakeMedia(overrides);
      expect(await door.media.captureStepThumbnail(id, seq, "native_1"), name).toBeNull();
    }
  });

  it("loads data URLs with chunked Base64 equal to a one-shot encoding", async () => {
    const bytes = Array.from({ length: 100_000 }, (_, i) => (i * 7) % 256);
    expect(bytesToBase64(Uint8Array.from(bytes))).toBe(Buffer.from(bytes).toString("base64"));
    const door = fakeMedia({ invoke: async <T>() => bytes as T });
    expect(await door.media.loadThumbnailDataUrl("macro-media/r/1.jpg")).toBe(
      "data:image/jpeg;base64," + Buffer.from(bytes).toString("base64"),
    );
    for (const answer of [[], "nope", null]) {
      const odd = fakeMedia({ invoke: async <T>() => answer as T });
      expect(await odd.media.loadThumbnailDataUrl("macro-media/r/1.jpg")).toBeNull();
    }
    const failing = fakeMedia({ invoke: async () => Promise.reject(new Error("read failed")) });
    expect(await failing.media.loadThumbnailDataUrl("macro-media/r/1.jpg")).toBeNull();
    expect(await fakeMedia({ isShell: () => false }).media.loadThumbnailDataUrl("macro-media/r/1.jpg")).toBeNull();
    expect(await fakeMedia().media.loadThumbnailDataUrl("")).toBeNull();
  });

  it("deletes fire-and-forget and never throws", async () => {
    const door = fakeMedia({ invoke: async () => Promise.reject(new Error("delete failed")) });
    expect(() => door.media.deleteMediaForRecording("r")).not.toThrow();
    const quiet = fakeMedia();
    quiet.media.deleteMediaForRecording("");
    createMacroMedia({ ...({} as MacroMediaDeps), isShell: () => false } as MacroMediaDeps).deleteMediaForRecording(
      "r",
    );
    expect(quiet.calls).toEqual([]);
  });

  it.each(["capture", "save"])("leaves no thumbnail of a recording deleted during its %s", async (stage) => {
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    const calls: string[] = [];
    const media = createMacroMedia({
      invoke: async <T>(cmd: string) => {
        calls.push(cmd);
        if (cmd === "save_macro_media" && stage === "save") await gate;
        return (cmd === "save_macro_media" ? "macro-media/rec_1/1.jpg" : null) as T;
      },
      isShell: () => true,
      now: () => 10_000,
      captureFramePng: async () => {
        if (stage === "capture") await gate;
        return pngBase64(8, 8);
      },
      codec: nodeCodec,
    });
    const pending = media.captureStepThumbnail("rec_1", 1, "native_1");
    await vi.waitFor(() => expect(calls.length > 0 || stage === "capture").toBe(true));
    media.deleteMediaForRecording("rec_1");
    release();
    expect(await pending).toBeNull();
    expect(calls.at(-1)).toBe("delete_macro_media");
    expect(calls.filter((c) => c === "save_macro_media")).toHaveLength(stage === "save" ? 1 : 0);
  });
});
