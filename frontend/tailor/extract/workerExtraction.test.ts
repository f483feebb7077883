import { afterEach, describe, expect, it, vi } from "vitest";
import { browserTimers } from "../../common/clock";
import { type ExtractionResult, extractText, readExportCandidate } from "./extractText";
import { answerExtractRequest } from "./extractWorkerAnswers";
import { tailorDocument } from "../candidates/candidate.testkit";
import { prepassExtract } from "../synthesis/prepass";
import { type ReduceInput, reduceExtracts } from "../synthesis/reduce";
import { readWorkerRequest } from "./extractWorkerProtocol";
import { type ExtractWorker, workerExtraction } from "./workerExtraction";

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
  const { extract, readCandidate, reduce } = workerExtraction({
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
    candidateInPage: (bytes, extension, macro) => {
      inPage.push(`candidate ${extension}`);
      return readExportCandidate(bytes, extension, macro);
    },
    reduceInPage: (input) => {
      inPage.push("reduce");
      return reduceExtracts(input);
    },
  });
  return { extract, readCandidate, reduce, workers, inPage };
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

  it("reads in the page what a failed worker held, and everything after", async () => {
    const silent = new InProcessWorker();
    silent.postMessage = () => undefined;
    const { extract, inPage } = extractor(() => silent);
    const held = extract(utf8("<p>a</p>"), "html");
    await Promise.resolve();
    silent.fail();
    expect((await held).text).toBe("a");
    expect((await extract(utf8("b"), "txt")).text).toBe("b");
    expect(inPage).toEqual(["html", "txt"]);
    expect(silent.terminated).toBe(true);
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
    const macros = JSON.stringify({
      recordings: [{ schemaVersion: 1, recordingId: "r1", displayName: "Copy", createdAt: 1, steps: [], windows: [] }],
    });

    it.each([
      ["a chat export, parsed in the worker", "json", claude, "chat", []],
      ["plain JSON, extracted in the worker", "json", '{"a":[1,2]}', "extracted", []],
      ["a macro export, read again by the page", "json", macros, "macro", ["candidate json"]],
      ["a PDF named as a conversation, read by the page", "pdf", "%PDF-1.4", "extracted", ["candidate pdf"]],
    ])("%s", async (_name, extension, content, kind, pageReads) => {
      const { readCandidate, inPage } = extractor();
      const expected = await readExportCandidate(utf8(content), extension, true);
      const outcome = await readCandidate(utf8(content), extension, true);
      expect(outcome.kind).toBe(kind);
      expect(outcome).toEqual(expected);
      expect(inPage).toEqual(pageReads);
    });

    it.each([
      [
        "a chat of the wrong shape",
        claude,
        "chat",
        { chat: { source: "claude", conversations: [1], emptyEntries: 0 } },
      ],
      ["a result of the wrong shape", '{"a":1}', "extracted", { result: { method: "nope" } }],
    ])(
      "reads in the page what the worker answers as %s, without waiting forever",
      async (_name, content, kind, bent) => {
        const worker = new InProcessWorker();
        worker.reshape = (answer) => ({ id: (answer as { id: number }).id, ...bent });
        const { readCandidate, inPage } = extractor(() => worker);
        const outcome = await readCandidate(utf8(content), "json", true);
        expect(outcome.kind).toBe(kind);
        expect(inPage).toEqual(["candidate json"]);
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
});
