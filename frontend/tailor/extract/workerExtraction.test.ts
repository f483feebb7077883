import { afterEach, describe, expect, it, vi } from "vitest";
import { browserTimers } from "../../common/clock";
import { type ExtractionResult, extractText, readExportCandidate } from "./extractText";
import { answerExtractRequest } from "./extractWorkerAnswers";
import { tailorDocument } from "../candidates/candidate.testkit";
import { type PrepassInput, prepassExtract, prepassOf } from "../synthesis/prepass";
import { type ReduceInput, reduceExtracts } from "../synthesis/reduce";
import { MALFORMED_ANSWER, readWorkerRequest } from "./extractWorkerProtocol";
import { readStoredExtract } from "../analysis/storedExtract";
import { redactSecrets } from "./redaction";
import {
  EXTRACT_ANSWER_LIMIT_MS,
  type ExtractWorker,
  WORKER_FAILED,
  WORKER_SILENT,
  WORKER_UNAVAILABLE,
  workerExtraction,
} from "./workerExtraction";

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
    reduceInPage: (input) => {
      inPage.push("reduce");
      return reduceExtracts(input);
    },
    redactInPage: (text) => {
      inPage.push("redact");
      return redactSecrets(text);
    },
    prepassInPage: (input) => {
      inPage.push("prepass");
      return prepassOf(input);
    },
  });
  return { extract, readCandidate, reduce, redact, prepass, workers, inPage };
}

const EMAIL = "From: a@b.c\r\nSubject: Hi\r\nContent-Type: text/html\r\n\r\n<p>Hello <b>there</b> .</p>";

describe("text extraction in the worker", () => {
  afterEach(() => vi.useRealTimers());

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

  it.each([
    ["errors", (worker: InProcessWorker) => worker.fail(), WORKER_FAILED],
    ["never answers", () => vi.advanceTimersByTime(EXTRACT_ANSWER_LIMIT_MS), WORKER_SILENT],
  ])(
    "fails the file a worker held when it %s, reads nothing in the page, and reads the next file in a new worker",
    async (_name, end, reason) => {
      vi.useFakeTimers();
      const made: InProcessWorker[] = [silent(), new InProcessWorker()];
      const { extract, workers, inPage } = extractor(() => made[workers.length]);
      const held = extract(utf8("<p>a</p>"), "html");
      const outcome = held.then(
        () => "answered",
        (error: Error) => error.message,
      );
      await vi.advanceTimersByTimeAsync(EXTRACT_ANSWER_LIMIT_MS - 1);
      end(made[0]);
      expect(await outcome).toBe(reason);
      expect(made[0].terminated).toBe(true);
      vi.useRealTimers();
      expect((await extract(utf8("b"), "txt")).text).toBe("b");
      expect(workers).toEqual(made);
      expect(inPage).toEqual([]);
    },
  );

  it("waits the whole answer limit for a slow worker", async () => {
    vi.useFakeTimers();
    const worker = silent();
    const { extract } = extractor(() => worker);
    let settled = false;
    void extract(utf8("a"), "txt").catch(() => (settled = true));
    await vi.advanceTimersByTimeAsync(EXTRACT_ANSWER_LIMIT_MS - 1);
    expect(settled).toBe(false);
    expect(worker.terminated).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(settled).toBe(true);
  });

  it("hands the files queued behind a failed one to the new worker", async () => {
    const made: InProcessWorker[] = [silent(), new InProcessWorker()];
    const { extract, workers, inPage } = extractor(() => made[workers.length]);
    const first = extract(utf8("first"), "txt").catch((error: Error) => error.message);
    const second = extract(utf8("second"), "txt");
    const third = extract(utf8("third"), "md");
    made[0].fail();
    expect(await first).toBe(WORKER_FAILED);
    expect((await second).text).toBe("second");
    expect((await third).text).toBe("third");
    expect(made[1].requests).toBe(2);
    expect(inPage).toEqual([]);
  });

  describe("where no worker can be made", () => {
    const noWorker = (): ExtractWorker => {
      throw new ReferenceError("Worker is not defined");
    };
    const unavailable = `${WORKER_UNAVAILABLE}: Worker is not defined`;

    it("fails the file with the reason and leaves no deadline armed", async () => {
      vi.useFakeTimers();
      const { extract, inPage } = extractor(noWorker);
      await expect(extract(utf8("a"), "txt")).rejects.toThrow(unavailable);
      expect(vi.getTimerCount()).toBe(0);
      expect(inPage).toEqual([]);
    });

    it("fails the files queued behind a silent worker when its deadline fires, throwing nothing past them", async () => {
      vi.useFakeTimers();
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
      expect(await Promise.all(outcomes)).toEqual([WORKER_SILENT, unavailable, unavailable]);
      expect(vi.getTimerCount()).toBe(0);
    });
  });

  it("names the worker's own error in the reason", async () => {
    const worker = silent();
    const { extract } = extractor(() => worker);
    const held = extract(utf8("a"), "txt").catch((error: Error) => error.message);
    worker.onerror?.({ preventDefault: () => undefined, message: "out of memory" } as ErrorEvent);
    expect(await held).toBe(`${WORKER_FAILED}: out of memory`);
  });

  it("stops the worker once idle and starts a fresh one at the next file", async () => {
    vi.useFakeTimers();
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

    it("runs in the page when the worker answers out of shape", async () => {
      const worker = new InProcessWorker();
      worker.reshape = (answer) => ({
        id: (answer as { id: number }).id,
        reducedJson: JSON.stringify({ entities: [] }),
      });
      const { reduce, inPage } = extractor(() => worker);
      expect(await reduce(input())).toEqual(reduceExtracts(input()));
      expect(inPage).toEqual(["reduce"]);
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

    it("run in the page when the worker fails them", async () => {
      const made = [new InProcessWorker(), new InProcessWorker()];
      const { redact, prepass, inPage, workers } = extractor(() => made[workers.length]);
      made[0].postMessage = () => undefined;
      const redacted = redact(text);
      made[0].fail();
      expect((await redacted).text).not.toContain("Hunter2Secret!");
      made[1].reshape = (answer) => ({ id: (answer as { id: number }).id, extractJson: "{" });
      expect(await prepass(input("x"))).toEqual(prepassOf(input("x")));
      expect(inPage).toEqual(["redact", "prepass"]);
    });
  });
});
