import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { type ExtractionResult, extractText, readExportCandidate } from "./extractText";
import { answerExtractRequest } from "./extractWorkerAnswers";
import { tailorDocument } from "../candidates/candidate.testkit";
import { type PrepassInput, prepassExtract, prepassOf } from "../synthesis/prepass";
import { type ReduceInput, reduceExtracts } from "../synthesis/reduce";
import { MALFORMED_ANSWER, readWorkerRequest } from "./extractWorkerProtocol";
import { readStoredExtract } from "../analysis/storedExtract";
import { redactSecrets } from "./redaction";
import { browserTimers } from "../../common/clock";
import {
  EXTRACT_ANSWER_LIMIT_MS,
  type ExtractWorker,
  WORKER_FAILED,
  WORKER_SILENT,
  WORKER_UNAVAILABLE,
  workerExtraction,
} from "./workerExtraction";

// Every call of the pure steps in this process: a fake worker that runs none of them leaves them
// uncalled unless the page ran one itself.
const ran = vi.hoisted(() => ({ calls: [] as string[] }));
vi.mock("../synthesis/reduce", async (original) => {
  const real = await original<typeof import("../synthesis/reduce")>();
  return { ...real, reduceExtracts: (input: ReduceInput) => (ran.calls.push("reduce"), real.reduceExtracts(input)) };
});
vi.mock("../synthesis/prepass", async (original) => {
  const real = await original<typeof import("../synthesis/prepass")>();
  return { ...real, prepassOf: (input: PrepassInput) => (ran.calls.push("prepass"), real.prepassOf(input)) };
});
vi.mock("./redaction", async (original) => {
  const real = await original<typeof import("./redaction")>();
  return { ...real, redactSecrets: (text: string) => (ran.calls.push("redact"), real.redactSecrets(text)) };
});

const utf8 = (text: string) => new TextEncoder().encode(text);

/** The worker's side in this process: requests and answers cross as structured clones, as between threads. */
class InProcessWorker implements ExtractWorker {
  onmessage: ExtractWorker["onmessage"] = null;
  onerror: ExtractWorker["onerror"] = null;
  terminated = false;
  requests = 0;
  /** What crosses back: the answer itself, unless a test bends it. */
  reshape: (answer: object) => object = (answer) => answer;

  postMessage(message: unknown): void {
    this.requests += 1;
    const request = readWorkerRequest(structuredClone(message));
    if (!request) return;
    void answerExtractRequest(request).then((answer) =>
      this.onmessage?.({ data: structuredClone(this.reshape(answer)) } as MessageEvent<unknown>),
    );
  }

  terminate(): void {
    this.terminated = true;
  }

  fail(): void {
    this.onerror?.({ preventDefault: () => undefined } as ErrorEvent);
  }
}

function extractor(make: () => ExtractWorker = () => new InProcessWorker()) {
  const workers: ExtractWorker[] = [];
  const inPage: string[] = [];
  const { extract, readCandidate, reduce, redact, prepass } = workerExtraction({
    makeWorker: () => {
      const worker = make();
      workers.push(worker);
      return worker;
    },
    timers: browserTimers,
    idleMs: 1000,
    inPage: (bytes, extension) => {
      inPage.push(extension);
      return extractText(bytes, extension);
    },
    candidateInPage: (bytes, extension) => {
      inPage.push(`candidate ${extension}`);
      return readExportCandidate(bytes, extension);
    },
  });
  return { extract, readCandidate, reduce, redact, prepass, workers, inPage };
}

const EMAIL = "From: a@b.c\r\nSubject: Hi\r\nContent-Type: text/html\r\n\r\n<p>Hello <b>there</b> .</p>";

describe("text extraction in the worker", () => {
  // The idle stop and the answer limit are timers: every test runs on fake ones and ends with none armed.
  beforeEach(() => vi.useFakeTimers());
  afterEach(async () => {
    await vi.runAllTimersAsync();
    vi.useRealTimers();
  });

  it.each([
    ["html", "<h1>Title</h1><p>a , b</p>"],
    ["xml", "<r><b/>x<b/>y</r>"],
    ["txt", "plain  text\r\n"],
    ["csv", "a,b\n1,2\n"],
    ["json", '{"a":[1,2]}'],
    ["eml", EMAIL],
    ["docx", "not a package"],
  ])("reads .%s as the page would", async (extension, content) => {
    const { extract, workers, inPage } = extractor();
    const expected: ExtractionResult = await extractText(utf8(content), extension);
    expect(await extract(utf8(content), extension)).toEqual(expected);
    expect(inPage).toEqual([]);
    expect(workers).toHaveLength(1);
  });

  it("leaves PDFs and unread formats to the page", async () => {
    const { extract, workers, inPage } = extractor();
    await extract(utf8("%PDF-1.4"), "pdf");
    expect(await extract(utf8("x"), "png")).toMatchObject({ method: "unsupported" });
    expect(inPage).toEqual(["pdf", "png"]);
    expect(workers).toHaveLength(0);
  });

  /** A worker that takes requests and answers none. */
  const silent = () => {
    const worker = new InProcessWorker();
    worker.postMessage = () => void (worker.requests += 1);
    return worker;
  };
  /** A worker that answers each request `ms` after it was handed one. */
  const slow = (ms: number) => {
    const worker = new InProcessWorker();
    const answer = worker.postMessage.bind(worker);
    worker.postMessage = (message) => void setTimeout(() => answer(message), ms);
    return worker;
  };

  const mapping = "# Close Process\n1. Open Excel\n2. Save the file\n3. Send it";
  const prepassInput: PrepassInput = {
    documentId: "d1",
    documentName: "close.md",
    text: mapping,
    hash: "h1",
    knownSystems: ["excel"],
    now: 5,
  };
  const mapped = prepassExtract("d1", "close.md", mapping, "h1", ["excel"], 5);
  const reduceInput = (): ReduceInput => ({
    extracts: [mapped],
    documents: [tailorDocument("d1")],
    world: { programs: [], sites: [], locations: [] },
    previousEntities: [],
    previousProcesses: [],
    editPressure: {},
    now: 5,
  });
  type Readers = ReturnType<typeof extractor>;
  const REQUESTS: [string, (readers: Readers) => Promise<unknown>][] = [
    ["an extraction", (readers) => readers.extract(utf8("<p>a</p>"), "html")],
    ["a possible export", (readers) => readers.readCandidate(utf8("[]"), "json")],
    ["a masking", (readers) => readers.redact("password: Hunter2Secret")],
    ["a prepass", (readers) => readers.prepass(prepassInput)],
    ["a reduction", (readers) => readers.reduce(reduceInput())],
  ];
  const ENDINGS: [string, (worker: InProcessWorker) => Promise<unknown>, string][] = [
    ["dies", async (worker) => worker.fail(), WORKER_FAILED],
    ["is slow past its limit", () => vi.advanceTimersByTimeAsync(EXTRACT_ANSWER_LIMIT_MS), WORKER_SILENT],
  ];
  const CASES = REQUESTS.flatMap(([request, call]) =>
    ENDINGS.map(([ending, end, reason]) => [request, ending, call, end, reason] as const),
  );

  describe.each(CASES)("%s whose worker %s", (_request, _ending, call, end, reason) => {
    it("goes once to a fresh worker, then fails with the reason, never run in the page", async () => {
      const made = [silent(), silent(), new InProcessWorker()];
      const readers = extractor(() => made[readers.workers.length]);
      ran.calls.length = 0;
      const outcome = call(readers).then(
        () => "answered",
        (error: Error) => error.message,
      );
      await vi.advanceTimersByTimeAsync(EXTRACT_ANSWER_LIMIT_MS - 1);
      await end(made[0]);
      expect(made[0].terminated).toBe(true);
      expect(made[1].requests).toBe(1);
      await vi.advanceTimersByTimeAsync(EXTRACT_ANSWER_LIMIT_MS - 1);
      await end(made[1]);
      expect(await outcome).toBe(reason);
      expect(made[1].terminated).toBe(true);
      expect(ran.calls).toEqual([]);
      expect(readers.inPage).toEqual([]);
      // The next request goes to a new worker, which answers it.
      expect((await readers.extract(utf8("b"), "txt")).text).toBe("b");
      expect(readers.workers).toEqual(made);
    });

    it("is answered by the fresh worker when that one reads it", async () => {
      const made = [silent(), new InProcessWorker()];
      const readers = extractor(() => made[readers.workers.length]);
      const first = call(readers);
      await end(made[0]);
      const answered = await first;
      expect(answered).toEqual(await call(extractor())); // what a healthy worker answers
      expect(readers.workers).toEqual(made);
      expect(readers.inPage).toEqual([]);
    });
  });

  it("gives a request queued behind a slow one its own full limit, from when the worker begins it", async () => {
    const worker = slow(40_000);
    const { extract } = extractor(() => worker);
    const texts = ["first", "second", "third"].map((text) => extract(utf8(text), "txt").then((result) => result.text));
    await vi.advanceTimersByTimeAsync(3 * 40_000);
    expect(await Promise.all(texts)).toEqual(["first", "second", "third"]);
    expect(worker.terminated).toBe(false);
    expect(worker.requests).toBe(3);
  });

  it("waits the whole answer limit for a slow worker", async () => {
    const worker = silent();
    const { extract } = extractor(() => worker);
    void extract(utf8("a"), "txt").catch(() => undefined);
    await vi.advanceTimersByTimeAsync(EXTRACT_ANSWER_LIMIT_MS - 1);
    expect(worker.terminated).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(worker.terminated).toBe(true);
  });

  it("hands the files queued behind a failed one to the new worker, after the one it held", async () => {
    const made: InProcessWorker[] = [silent(), new InProcessWorker()];
    const { extract, workers, inPage } = extractor(() => made[workers.length]);
    const files = ["first", "second", "third"].map((text) => extract(utf8(text), "txt").then((result) => result.text));
    made[0].fail();
    expect(await Promise.all(files)).toEqual(["first", "second", "third"]);
    expect(made[0].requests).toBe(1);
    expect(made[1].requests).toBe(3);
    expect(inPage).toEqual([]);
  });

  describe("where no worker can be made", () => {
    const noWorker = (): ExtractWorker => {
      throw new ReferenceError("Worker is not defined");
    };
    const unavailable = `${WORKER_UNAVAILABLE}: Worker is not defined`;

    it.each(REQUESTS)("fails %s with the reason and leaves no deadline armed", async (_name, call) => {
      const readers = extractor(noWorker);
      ran.calls.length = 0;
      await expect(call(readers)).rejects.toThrow(unavailable);
      expect(vi.getTimerCount()).toBe(0);
      expect(ran.calls).toEqual([]);
      expect(readers.inPage).toEqual([]);
    });

    it("fails the files queued behind a silent worker when its deadline fires, throwing nothing past them", async () => {
      const makers = [silent, noWorker];
      let made = 0;
      const { extract } = extractor(() => makers[Math.min(made++, 1)]());
      const outcomes = ["first", "second", "third"].map((text) =>
        extract(utf8(text), "txt").then(
          () => "answered",
          (error: Error) => error.message,
        ),
      );
      // A throw inside the deadline's callback would surface here as the timer runs.
      await vi.advanceTimersByTimeAsync(EXTRACT_ANSWER_LIMIT_MS);
      expect(await Promise.all(outcomes)).toEqual([unavailable, unavailable, unavailable]);
      expect(vi.getTimerCount()).toBe(0);
    });
  });

  it("names the worker's own error in the reason", async () => {
    const made = [silent(), silent()];
    const { extract, workers } = extractor(() => made[workers.length]);
    const held = extract(utf8("a"), "txt").catch((error: Error) => error.message);
    for (const worker of made)
      worker.onerror?.({ preventDefault: () => undefined, message: "out of memory" } as ErrorEvent);
    expect(await held).toBe(`${WORKER_FAILED}: out of memory`);
  });

  it("stops the worker once idle and starts a fresh one at the next file", async () => {
    const { extract, workers } = extractor();
    await extract(utf8("a"), "txt");
    await vi.advanceTimersByTimeAsync(999);
    expect((workers[0] as InProcessWorker).terminated).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect((workers[0] as InProcessWorker).terminated).toBe(true);
    await extract(utf8("b"), "txt");
    expect(workers).toHaveLength(2);
  });

  describe("a file that may be a chat or macro export", () => {
    const claude = JSON.stringify([
      {
        uuid: "c1",
        name: "Quarterly report",
        chat_messages: [
          { sender: "human", text: "Export the pipeline to the sheet", created_at: "2024-05-01T10:00:00Z" },
          { sender: "assistant", text: "Done.", attachments: [{ file_name: "a.csv", extracted_content: "x,y" }] },
        ],
      },
    ]);

    it.each([
      ["a chat export, parsed in the worker", "json", claude, "chat", []],
      ["plain JSON, extracted in the worker", "json", '{"a":[1,2]}', "extracted", []],
      ["a PDF named as a conversation, read by the page", "pdf", "%PDF-1.4", "extracted", ["candidate pdf"]],
    ])("%s", async (_name, extension, content, kind, pageReads) => {
      const { readCandidate, inPage } = extractor();
      const expected = await readExportCandidate(utf8(content), extension);
      const outcome = await readCandidate(utf8(content), extension);
      expect(outcome.kind).toBe(kind);
      expect(outcome).toEqual(expected);
      expect(inPage).toEqual(pageReads);
    });

    it.each([
      ["a chat of the wrong shape", claude, { chat: { source: "claude", conversations: [1], emptyEntries: 0 } }],
      ["a result of the wrong shape", '{"a":1}', { result: { method: "nope" } }],
    ])(
      "fails a file the worker answers as %s, without waiting forever or reading it in the page",
      async (_name, content, bent) => {
        const worker = new InProcessWorker();
        worker.reshape = (answer) => ({ id: (answer as { id: number }).id, ...bent });
        const { readCandidate, inPage } = extractor(() => worker);
        await expect(readCandidate(utf8(content), "json")).rejects.toThrow(MALFORMED_ANSWER);
        expect(inPage).toEqual([]);
      },
    );
  });

  describe("the organisation model's reduction", () => {
    const text =
      "Every Monday we export the pipeline from Salesforce.\n1. Open Salesforce\n2. Run the report\n3. Email finance";
    const input = (): ReduceInput => ({
      extracts: ["a", "b"].map((id) => prepassExtract(id, `${id}.md`, text, `hash_${id}`, ["salesforce"], 1)),
      documents: [tailorDocument("a"), tailorDocument("b")],
      world: { programs: [], sites: [], locations: [] },
      previousEntities: [],
      previousProcesses: [],
      editPressure: {},
      now: 5,
    });

    it("runs in the worker and gives what the page's would", async () => {
      const { reduce, inPage, workers } = extractor();
      const reduced = await reduce(input());
      expect(reduced).toEqual(reduceExtracts(input()));
      expect(reduced.processes.length).toBeGreaterThan(0);
      expect(inPage).toEqual([]);
      expect(workers).toHaveLength(1);
    });

    it("fails when the worker answers out of shape, run nowhere else", async () => {
      const worker = new InProcessWorker();
      worker.reshape = (answer) => ({
        id: (answer as { id: number }).id,
        reducedJson: JSON.stringify({ entities: [] }),
      });
      const { reduce, inPage } = extractor(() => worker);
      await expect(reduce(input())).rejects.toThrow(MALFORMED_ANSWER);
      expect(inPage).toEqual([]);
    });
  });

  describe("a document's masking and prepass", () => {
    const text = "My password for the portal is Hunter2Secret!\n# Close Process\n1. Open Excel\n2. Save\n3. Send";
    const input = (masked: string): PrepassInput => ({
      documentId: "d1",
      documentName: "close.md",
      text: masked,
      hash: "h1",
      knownSystems: ["excel"],
      now: 5,
    });

    it("run in the worker and give what the page's would", async () => {
      const { redact, prepass, inPage, workers } = extractor();
      const redacted = await redact(text);
      expect(redacted).toEqual(redactSecrets(text));
      expect(redacted.text).not.toContain("Hunter2Secret!");
      // As a stored extract reads back: the form the synthesis takes from the corpus.
      const stored = readStoredExtract(JSON.stringify(prepassOf(input(redacted.text))), "d1", "h1");
      expect(await prepass(input(redacted.text))).toEqual(stored);
      expect(inPage).toEqual([]);
      expect(workers).toHaveLength(1);
    });

    it("fail when the worker answers them out of shape", async () => {
      const worker = new InProcessWorker();
      worker.reshape = (answer) => ({ id: (answer as { id: number }).id, extractJson: "{" });
      const { prepass } = extractor(() => worker);
      await expect(prepass(input("x"))).rejects.toThrow(MALFORMED_ANSWER);
    });
  });
});
