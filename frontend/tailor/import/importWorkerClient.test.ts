import { describe, expect, it } from "vitest";
import { answerImportWorker } from "./importWorkerAnswer";
import { type ImportWorkerAnswer, MACRO_EXPORT_DOCUMENT_SLICE } from "./importWorkerProtocol";
import { readMacroExport } from "./macroExportRead";
import { importKit } from "./import.testkit";
import {
  type ImportWorker,
  IMPORT_WORKER_STOPPED,
  IMPORT_WORKER_TIMED_OUT,
  importWorkerClient,
} from "./importWorkerClient";

/** The real worker's answer, each message cloned and delivered in a task of its own. */
class FakeWorker implements ImportWorker {
  onmessage: ((event: MessageEvent<unknown>) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  readonly answers: ImportWorkerAnswer[] = [];
  terminated = false;
  constructor(
    private readonly answer: (message: unknown, post: (a: ImportWorkerAnswer) => void) => void = answerImportWorker,
  ) {}
  postMessage(message: unknown): void {
    this.answer(structuredClone(message), (answer) => {
      this.answers.push(answer);
      const data = structuredClone(answer);
      setTimeout(() => this.onmessage?.({ data } as MessageEvent<unknown>));
    });
  }
  terminate(): void {
    this.terminated = true;
  }
}

/** Timers the test fires by hand. */
function handTimers() {
  const timers = new Map<number, () => void>();
  let next = 1;
  return {
    api: {
      setTimeout: (callback: () => void) => (timers.set(next, callback), next++),
      clearTimeout: (handle: unknown) => void timers.delete(handle as number),
    },
    fireAll: () => {
      const due = [...timers.values()];
      timers.clear();
      for (const callback of due) callback();
    },
  };
}

function road(makeWorker: () => ImportWorker) {
  const timers = handTimers();
  let pageReads = 0;
  const made: ImportWorker[] = [];
  const client = importWorkerClient({
    makeWorker: () => {
      const worker = makeWorker();
      made.push(worker);
      return worker;
    },
    timers: timers.api,
    idleMs: 30_000,
    answerMs: 60_000,
    readMacroExportHere: async (bytes) => (pageReads++, readMacroExport(new TextDecoder().decode(bytes))),
  });
  return {
    read: (text: string) => client.readMacroExport(new TextEncoder().encode(text)),
    timers,
    made,
    pageReads: () => pageReads,
  };
}

const recording = (i: number, extra: Record<string, unknown> = {}) => ({
  schemaVersion: 6,
  recordingId: `r${i}`,
  displayName: `Open portal ${i}`,
  createdAt: 1000 + i,
  windows: [],
  steps: [{ seq: 1, action: "navigate", recordedWindowId: "w", params: { url: `https://x.example/${i}` } }],
  ...extra,
});

const FILES: [string, string][] = [
  ["an export of many slices", JSON.stringify({ recordings: Array.from({ length: 450 }, (_, i) => recording(i)) })],
  ["an export with members of the wrong type", JSON.stringify([recording(1, { tags: "x", notes: {} }), recording(2)])],
  ["a chat export", JSON.stringify([{ uuid: "c1", name: "Chat", chat_messages: [] }])],
  ["a file that is not JSON", "{ not json"],
];

describe("a macro export read in the worker", () => {
  it.each(FILES)("answers %s as the page's own read does", async (_name, text) => {
    const { read, pageReads, made } = road(() => new FakeWorker());
    expect(await read(text)).toEqual(readMacroExport(text));
    expect(pageReads()).toBe(0);
    expect(made).toHaveLength(1);
  });

  it("hands the documents over in slices, and only the recordings the library keeps", async () => {
    const worker = new FakeWorker();
    const { read } = road(() => worker);
    const answer = await read(FILES[0][1]);
    const slices = worker.answers.flatMap((a) => ("documents" in a ? [a.documents.length] : []));
    expect(slices).toEqual([MACRO_EXPORT_DOCUMENT_SLICE, MACRO_EXPORT_DOCUMENT_SLICE, 50]);
    expect(answer?.library).toMatchObject({ count: 450, recordings: expect.any(Array) });
    expect(answer?.library.recordings).toHaveLength(50);
    expect(answer?.library.ids).toHaveLength(450);
  });

  it("keeps one worker for the files that follow, and stops it once idle", async () => {
    const { read, made, timers } = road(() => new FakeWorker());
    await read(FILES[1][1]);
    await read(FILES[2][1]);
    expect(made).toHaveLength(1);
    timers.fireAll();
    expect((made[0] as FakeWorker).terminated).toBe(true);
  });

  it("reads on the page only where no worker starts", async () => {
    const { read, pageReads } = road(() => {
      throw new Error("Worker is not defined");
    });
    expect(await read(FILES[1][1])).toEqual(readMacroExport(FILES[1][1]));
    expect(pageReads()).toBe(1);
  });

  it("ignores answers that are not the worker's protocol", async () => {
    const { read } = road(() => {
      const worker = new FakeWorker();
      const real = worker.postMessage.bind(worker);
      worker.postMessage = (message) => {
        setTimeout(() => worker.onmessage?.({ data: { id: 1, documents: [{ title: 5 }] } } as MessageEvent<unknown>));
        setTimeout(() => worker.onmessage?.({ data: { id: 1, done: { ids: [3] } } } as MessageEvent<unknown>));
        setTimeout(() => worker.onmessage?.({ data: { id: 9, none: true } } as MessageEvent<unknown>));
        real(message);
      };
      return worker;
    });
    expect(await read(FILES[1][1])).toEqual(readMacroExport(FILES[1][1]));
  });
});

describe("a worker that breaks or never answers", () => {
  const failing = () => {
    const worker = new FakeWorker(() => undefined);
    worker.postMessage = () =>
      setTimeout(() => worker.onerror?.({ preventDefault: () => undefined } as unknown as ErrorEvent));
    return worker;
  };
  const silent = () => new FakeWorker(() => undefined);

  it.each([
    ["breaks", failing, IMPORT_WORKER_STOPPED, false],
    ["never answers", silent, IMPORT_WORKER_TIMED_OUT, true],
  ] as const)(
    "that %s fails its file with the reason, and the next file gets a new worker",
    async (_n, bad, reason, wait) => {
      let calls = 0;
      const { read, made, pageReads, timers } = road(() => (calls++ === 0 ? bad() : new FakeWorker()));
      const first = read(FILES[1][1]);
      if (wait) timers.fireAll();
      await expect(first).rejects.toThrow(reason);
      expect((made[0] as FakeWorker).terminated).toBe(true);
      expect(await read(FILES[1][1])).toEqual(readMacroExport(FILES[1][1]));
      expect(made).toHaveLength(2);
      expect(pageReads()).toBe(0);
    },
  );

  it("records the file as failed with that reason; the import goes on with the next file", async () => {
    const kit = importKit({
      readMacroExport: (bytes) =>
        new TextDecoder().decode(bytes).includes("r_bad")
          ? Promise.reject(new Error(IMPORT_WORKER_STOPPED))
          : Promise.resolve(null),
    });
    kit.native.write("/d/a.json", JSON.stringify([recording(1, { recordingId: "r_bad" })]));
    kit.native.write("/d/b.txt", "a note about the portal, long enough to keep");
    const receipt = await kit.service.importPaths(["/d"]);
    expect(receipt?.skipped).toEqual([{ path: "/d/a.json", reason: IMPORT_WORKER_STOPPED }]);
    expect(kit.documents().map((d) => [d.origin, d.status])).toEqual([
      ["/d/a.json", "failed"],
      ["/d/b.txt", "extracted"],
    ]);
  });
});
