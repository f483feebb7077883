import { describe, expect, it } from "vitest";
import { MemoryStorage } from "../testing/fakeNative";
import { HOSTILE_RECORDINGS, NOT_A_RECORDING } from "../testing/hostileRecordings";
import { answerMacroImport, MACRO_IMPORT_READ_BYTES, readTextInPieces } from "./macroImportAnswer";
import { type MacroImportAnswer, MACRO_IMPORT_SLICE } from "./macroImportProtocol";
import { IMPORT_TOO_LARGE, MACRO_IMPORT_MAX_BYTES, readImportFileHere } from "./macroImportRead";
import { MACRO_LIBRARY_CAP } from "./macroRecording";
import { MACRO_STORAGE_KEY, MacroStorageService } from "./macroStorageService";
import { type MacroImportWorker, workerMacroImport } from "./workerMacroImport";

function library() {
  const storage = new MemoryStorage();
  const service = new MacroStorageService({
    storage: () => storage,
    isShell: () => false,
    openStore: () => Promise.reject(new Error("no store file here")),
    media: { loadThumbnailDataUrl: async () => null, deleteMediaForRecording: () => undefined },
    clock: { now: () => 1_700_000_000_000 },
  });
  return { service, stored: () => storage.getItem(MACRO_STORAGE_KEY) };
}

/** The real worker's answer run in a task of its own per message, each message cloned as a worker's is. */
class FakeWorker implements MacroImportWorker {
  onmessage: ((event: MessageEvent<unknown>) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  readonly answers: MacroImportAnswer[] = [];
  terminated = false;
  constructor(
    private readonly answer: (message: unknown, post: (a: MacroImportAnswer) => void) => unknown = answerMacroImport,
  ) {}
  postMessage(message: unknown): void {
    this.answer(message, (answer) => {
      this.answers.push(answer);
      const data = structuredClone(answer);
      setTimeout(() => this.onmessage?.({ data } as MessageEvent<unknown>));
    });
  }
  terminate(): void {
    this.terminated = true;
  }
}

function viaWorker(worker: () => MacroImportWorker) {
  let pageReads = 0;
  const read = workerMacroImport({
    makeWorker: worker,
    inPage: (file) => (pageReads++, readImportFileHere(file)),
  });
  return { read: (text: string) => read(new Blob([text])), readFile: read, pageReads: () => pageReads };
}

const recordingFile = (count: number) =>
  Array.from({ length: count }, (_, i) => ({
    schemaVersion: 1,
    recordingId: `r${i}`,
    displayName: `Recording ${i}`,
    createdAt: 1000 + i,
    windows: [],
    steps: [{ seq: 1, action: "type", params: { text: `t${i}` } }],
  }));

const FILES: [string, string][] = [
  ["the hostile table", JSON.stringify({ recordings: [...HOSTILE_RECORDINGS.map((c) => c.stored), NOT_A_RECORDING] })],
  ["a valid file of many slices", JSON.stringify(recordingFile(2 * MACRO_IMPORT_SLICE + 7))],
  ["a file that is not JSON", "{ not json"],
  ["a list of the wrong shape", '{"recordings": {}}'],
  ["a number", "5"],
  ["nothing valid", JSON.stringify([NOT_A_RECORDING])],
];

describe("an import read in the worker", () => {
  it.each(FILES)("answers %s as the page does, leaving the same library", async (_name, text) => {
    const page = library();
    const pageAnswer = page.service.importRecordings(text);
    const worker = new FakeWorker();
    const road = viaWorker(() => worker);
    const inWorker = library();
    const workerAnswer = inWorker.service.importRead(await road.read(text));
    expect(workerAnswer).toEqual(pageAnswer);
    expect(inWorker.service.loadAll()).toEqual(page.service.loadAll());
    expect(inWorker.stored()).toBe(page.stored());
    expect(road.pageReads()).toBe(0);
    expect(worker.terminated).toBe(true);
  });

  it("refuses a file above 32 MiB without starting a worker", async () => {
    const road = viaWorker(() => {
      throw new Error("no worker for this file");
    });
    const large = new Blob([new Uint8Array(MACRO_IMPORT_MAX_BYTES + 1)]);
    expect(await road.readFile(large)).toEqual({ ok: false, error: IMPORT_TOO_LARGE });
    expect(road.pageReads()).toBe(0);
  });

  it("leaves a file it cannot read to the page, which says why as before", async () => {
    class Unreadable extends Blob {
      override text(): Promise<string> {
        return Promise.reject(new Error("The file could not be read."));
      }
      override arrayBuffer(): Promise<ArrayBuffer> {
        return Promise.reject(new Error("The file could not be read."));
      }
      override slice(): Blob {
        return new Unreadable();
      }
    }
    const road = viaWorker(() => new FakeWorker());
    expect(await road.readFile(new Unreadable(["[]"]))).toEqual({ ok: false, error: "The file could not be read." });
    expect(road.pageReads()).toBe(1);
  });

  it("keeps the page's exact refusals", async () => {
    const { read } = viaWorker(() => new FakeWorker());
    expect(library().service.importRead(await read("{ not json"))).toEqual({ ok: false, error: "Invalid JSON" });
    expect(library().service.importRead(await read("5"))).toEqual({
      ok: false,
      error: "Expected an array of recordings or { recordings: [...] }",
    });
  });

  const longFile = (steps: number[]) =>
    steps.map((count, i) => ({
      ...recordingFile(1)[0],
      recordingId: `long${i}`,
      steps: Array.from({ length: count }, (_, seq) => ({ seq, action: "type", params: { text: "x" } })),
    }));
  const newestFirst = (file: { recordingId: string; createdAt: number }[]) =>
    [...file].sort((a, b) => b.createdAt - a.createdAt).map((entry) => entry.recordingId);
  it.each([
    [
      "many short recordings: only the newest the library keeps travel",
      recordingFile(2 * MACRO_IMPORT_SLICE + 7),
      [MACRO_IMPORT_SLICE],
      newestFirst(recordingFile(2 * MACRO_IMPORT_SLICE + 7)).slice(0, MACRO_LIBRARY_CAP),
    ],
    [
      "long recordings, closed at the step bound",
      longFile([1500, 400, 1500, 2500, 10]),
      [2, 1, 1, 1],
      longFile([1500, 400, 1500, 2500, 10]).map((entry) => entry.recordingId),
    ],
  ])("hands %s back in slices, each its own message", async (_name, file, sizes, ids) => {
    const worker = new FakeWorker();
    const read = await viaWorker(() => worker).read(JSON.stringify(file));
    const slices = worker.answers.flatMap((answer) => ("slice" in answer ? [answer.slice.length] : []));
    expect(slices).toEqual(sizes);
    const done = worker.answers.at(-1);
    expect(done).toMatchObject({ done: { droppedSteps: 0, droppedRecordings: 0, count: file.length } });
    expect(done && "done" in done && [...done.done.ids].sort()).toEqual(file.map((e) => e.recordingId).sort());
    expect(read.ok && read.recordings.map((entry) => entry.recordingId)).toEqual(ids);
  });
});

describe("the worker's read of the file's text", () => {
  const bytes = (...parts: (string | number[])[]) =>
    new Blob(parts.map((part) => (typeof part === "string" ? part : new Uint8Array(part))));
  it.each([
    ["an empty file", new Blob([])],
    ["a leading byte order mark", bytes([0xef, 0xbb, 0xbf], '{"recordings": []}')],
    ["characters of two, three and four bytes", new Blob(["é ☃ 😀 ".repeat(7)])],
    [
      "bytes that are not UTF-8, and a character cut off at the end",
      bytes([0x7b, 0xff, 0xc3, 0x28, 0x7d, 0xf0, 0x9f, 0x98]),
    ],
  ])("decodes %s as the whole file's text(), at every piece size", async (_name, blob) => {
    const whole = await blob.text();
    for (const piece of [1, 2, 3, 5, 4096]) expect(await readTextInPieces(blob, piece)).toBe(whole);
  });

  it("reads a large file a piece at a time, never whole, and answers as the page does", async () => {
    const reads: number[] = [];
    class Pieces extends Blob {
      override slice(start?: number, end?: number): Blob {
        const piece = super.slice(start, end);
        reads.push(piece.size);
        return piece;
      }
      override text(): Promise<string> {
        return Promise.reject(new Error("read whole"));
      }
      override arrayBuffer(): Promise<ArrayBuffer> {
        return Promise.reject(new Error("read whole"));
      }
    }
    const long = recordingFile(3).map((entry) => ({ ...entry, notes: "ü".repeat(700_000) }));
    const text = JSON.stringify(long);
    const file = new Pieces([text]);
    expect(file.size).toBeGreaterThan(2 * MACRO_IMPORT_READ_BYTES);
    const road = viaWorker(() => new FakeWorker());
    const inWorker = library();
    const page = library();
    expect(inWorker.service.importRead(await road.readFile(file))).toEqual(page.service.importRecordings(text));
    expect(inWorker.stored()).toBe(page.stored());
    expect(road.pageReads()).toBe(0);
    expect(reads).toHaveLength(Math.ceil(file.size / MACRO_IMPORT_READ_BYTES));
    expect(Math.max(...reads)).toBe(MACRO_IMPORT_READ_BYTES);
    expect(reads.reduce((sum, size) => sum + size, 0)).toBe(file.size);
  });
});

describe("a worker that cannot do the read", () => {
  const text = FILES[0][1];
  const broken: [string, () => MacroImportWorker][] = [
    [
      "cannot start",
      () => {
        throw new Error("Worker is not defined");
      },
    ],
    [
      "fails while it runs",
      () => {
        const worker = new FakeWorker(() => undefined);
        worker.postMessage = () =>
          setTimeout(() => worker.onerror?.({ preventDefault: () => undefined } as unknown as ErrorEvent));
        return worker;
      },
    ],
    ["breaks in its read", () => new FakeWorker((_message, post) => post({ id: 1, failed: "too deep" }))],
  ];

  it.each(broken)("that %s leaves the file to the page, which answers the same", async (_name, makeWorker) => {
    const page = library();
    const road = viaWorker(makeWorker);
    const fallback = library();
    expect(fallback.service.importRead(await road.read(text))).toEqual(page.service.importRecordings(text));
    expect(fallback.service.loadAll()).toEqual(page.service.loadAll());
    expect(road.pageReads()).toBe(1);
  });

  it("ignores answers that are not the worker's protocol", async () => {
    const worker = new FakeWorker();
    const { read } = viaWorker(() => {
      const real = worker.postMessage.bind(worker);
      worker.postMessage = (message) => {
        setTimeout(() => worker.onmessage?.({ data: { id: 1, slice: "not a list" } } as MessageEvent<unknown>));
        setTimeout(() => worker.onmessage?.({ data: { id: 99, refused: "someone else's" } } as MessageEvent<unknown>));
        real(message);
      };
      return worker;
    });
    expect(library().service.importRead(await read(FILES[1][1]))).toMatchObject({
      ok: true,
      count: 2 * MACRO_IMPORT_SLICE + 7,
    });
  });
});
