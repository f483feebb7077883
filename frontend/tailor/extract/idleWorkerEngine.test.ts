import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { browserTimers } from "../../common/clock";
import { idleWorkerEngine } from "./idleWorkerEngine";
import type { PdfDocument } from "./pdfText";

const IDLE_MS = 1000;

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

/** Workers that count their starts and stops; the first `failures` starts fail. */
function workers(failures = 0) {
  const counts = { started: 0, stopped: 0, destroyed: 0 };
  const start = async () => {
    counts.started++;
    if (counts.started <= failures) throw new Error("Failed to fetch the worker");
    return {
      engine: {
        open: async (bytes: Uint8Array): Promise<PdfDocument> => {
          if (bytes.length === 0) throw new Error("Invalid PDF structure");
          return {
            numPages: bytes.length,
            getPage: async () => ({ getTextContent: async () => ({ items: [] }), cleanup: () => undefined }),
            destroy: async () => void counts.destroyed++,
          };
        },
      },
      stop: () => void counts.stopped++,
    };
  };
  return { counts, engine: idleWorkerEngine(start, browserTimers, IDLE_MS) };
}

const idle = (ms: number) => vi.advanceTimersByTimeAsync(ms);

describe("a PDF engine whose worker stops when idle", () => {
  it("keeps one worker while documents are open and stops it once none has been for the idle time", async () => {
    const { counts, engine } = workers();
    const first = await engine.open(new Uint8Array(3));
    const second = await engine.open(new Uint8Array(2));
    expect(first.numPages).toBe(3);
    await first.destroy();
    await first.destroy();
    await idle(IDLE_MS * 2);
    expect(counts).toEqual({ started: 1, stopped: 0, destroyed: 1 });
    await second.destroy();
    await idle(IDLE_MS - 1);
    expect(counts.stopped).toBe(0);
    await idle(1);
    expect(counts).toEqual({ started: 1, stopped: 1, destroyed: 2 });

    // Used again: a fresh worker.
    await (await engine.open(new Uint8Array(1))).destroy();
    expect(counts.started).toBe(2);
  });

  it("stops a worker made ready but never used, and keeps one reused before the idle time ends", async () => {
    const { counts, engine } = workers();
    await engine.ready();
    await idle(IDLE_MS - 1);
    await (await engine.open(new Uint8Array(1))).destroy();
    await idle(IDLE_MS - 1);
    expect(counts).toMatchObject({ started: 1, stopped: 0 });
    await idle(1);
    expect(counts).toMatchObject({ started: 1, stopped: 1 });
  });

  it("answers a failed start or a refused document as an error, and starts afresh at the next use", async () => {
    const { counts, engine } = workers(1);
    await expect(engine.ready()).rejects.toThrow("Failed to fetch the worker");
    await expect(engine.open(new Uint8Array(0))).rejects.toThrow("Invalid PDF structure");
    expect(counts.started).toBe(2);
    await idle(IDLE_MS);
    expect(counts.stopped).toBe(1);
  });
});
