// A PDF engine over a worker that runs only while it is used: started for the first document,
// kept while documents are open, and stopped once none has been open for a while, so a reader
// used once (an import, then the Tailor panel closed) leaves no worker and no parsed engine behind.

import type { TimerApi } from "../../common/clock";
import type { PdfDocument, PdfEngine } from "./pdfText";

export interface RunningWorker {
  engine: PdfEngine;
  stop(): void;
}

export interface IdleWorkerEngine extends PdfEngine {
  /** Starts the worker (if it is not running) and answers once it can open documents. */
  ready(): Promise<void>;
}

export function idleWorkerEngine(
  start: () => Promise<RunningWorker>,
  timers: TimerApi,
  idleMs: number,
): IdleWorkerEngine {
  let running: Promise<RunningWorker> | null = null;
  let open = 0;
  let idle: unknown = null;

  const cancelIdle = () => {
    if (idle !== null) timers.clearTimeout(idle);
    idle = null;
  };
  const stopWhenIdle = () => {
    cancelIdle();
    if (open > 0 || !running) return;
    const current = running;
    idle = timers.setTimeout(() => {
      idle = null;
      if (open > 0 || running !== current) return;
      running = null;
      void current.then((worker) => worker.stop()).catch(() => undefined);
    }, idleMs);
  };
  const worker = () => {
    cancelIdle();
    running ??= start().catch((error: unknown) => {
      // A worker that failed to start is started afresh at the next use.
      running = null;
      throw error;
    });
    return running;
  };

  return {
    ready: async () => {
      await worker();
      stopWhenIdle();
    },
    open: async (bytes) => {
      open++;
      let document: PdfDocument;
      try {
        document = await (await worker()).engine.open(bytes);
      } catch (error) {
        open--;
        stopWhenIdle();
        throw error;
      }
      let closed = false;
      return {
        numPages: document.numPages,
        getPage: (pageNumber) => document.getPage(pageNumber),
        destroy: async () => {
          if (closed) return;
          closed = true;
          try {
            await document.destroy();
          } finally {
            open--;
            stopWhenIdle();
          }
        },
      };
    },
  };
}
