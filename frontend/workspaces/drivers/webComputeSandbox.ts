// Mission code runs here, inside a QuickJS runtime of its own: the code sees `state` (a copy made
// from JSON, handed back as JSON) and a `console` that records lines, and nothing of the page or
// the worker it runs in. One runtime per run, with fixed memory and stack limits; the deadline
// interrupts code that never yields. Runs in the bundled worker, and in-process for tests.

import type { QuickJSContext, QuickJSHandle, QuickJSRuntime, QuickJSWASMModule } from "quickjs-emscripten-core";
import { errorText } from "../../common/errorText";

export const SANDBOX_MEMORY_BYTES = 64 * 1024 * 1024;
export const SANDBOX_STACK_BYTES = 1024 * 1024;
/** Nothing a run writes is kept past this many characters: the output is cut there anyway. */
export const COMPUTE_OUTPUT_LIMIT = 20000;

export type ComputeState = Record<string, unknown>;

export interface SandboxRequest {
  code: string;
  state: ComputeState;
  timeoutMs: number;
}

/**
 * "finished": the code's promise settled (`result` is the answer as text, null when there is
 * none; `state` is missing when it could not be read back). "interrupted": the deadline stopped
 * it. "pending": it awaits something that can never settle, since the VM has no timers or I/O.
 */
export type SandboxAnswer =
  | { kind: "finished"; lines: string[]; result: string | null; error?: string; state?: ComputeState }
  | { kind: "interrupted" }
  | { kind: "pending" };

export const isStateObject = (value: unknown): value is ComputeState =>
  typeof value === "object" && value !== null && !Array.isArray(value);

/**
 * Evaluated in the VM: builds the console and the code's function, runs it and answers a reader
 * of its outcome as JSON (null while unsettled). The code is the body of an asynchronous
 * strict-mode function, made by the VM's own constructor so it cannot end the body early.
 */
const BOOTSTRAP = String.raw`(function (code, stateJson, record, limit) {
  "use strict";
  const text = (value) => {
    if (typeof value === "string") return value;
    const json = JSON.stringify(value);
    return json === undefined ? String(value) : json;
  };
  const line = (level, args) => {
    let body;
    try { body = args.map(text).join(" "); } catch (_) { body = "[unserializable]"; }
    record((level + ": " + body).slice(0, limit));
  };
  const console = Object.freeze({
    log: (...args) => line("log", args),
    info: (...args) => line("info", args),
    warn: (...args) => line("warn", args),
    error: (...args) => line("error", args),
  });
  const message = (error) => {
    try {
      if (error !== null && typeof error === "object" && typeof error.message === "string" && error.message !== "")
        return error.message.slice(0, limit);
      return String(error).slice(0, limit);
    } catch (_) { return "[unserializable]"; }
  };
  const state = JSON.parse(stateJson);
  const AsyncFunction = Object.getPrototypeOf(async function () {}).constructor;
  let outcome = null;
  const settle = (fields) => {
    let stateText;
    try { stateText = JSON.stringify(state); } catch (_) { stateText = undefined; }
    outcome = JSON.stringify({ ...fields, stateText });
  };
  let run;
  try { run = AsyncFunction("state", "console", '"use strict";\n' + code); }
  catch (error) { settle({ error: message(error) }); return () => outcome; }
  run(state, console).then(
    (value) => {
      let result = null;
      if (value !== undefined && value !== null) {
        try { result = text(value).slice(0, limit); } catch (_) { result = "[unserializable]"; }
      }
      settle({ result });
    },
    (error) => settle({ error: message(error) }),
  );
  return () => outcome;
})`;

interface Outcome {
  result?: string | null;
  error?: string;
  stateText?: string;
}

function readState(stateText: string | undefined): ComputeState | undefined {
  if (stateText === undefined) return undefined;
  try {
    const parsed: unknown = JSON.parse(stateText);
    return isStateObject(parsed) ? parsed : undefined;
  } catch {
    return undefined;
  }
}

/** Keeps each recorded line until the output limit is reached; later lines are dropped. */
class LineRecorder {
  readonly lines: string[] = [];
  private used = 0;

  record(line: string): void {
    if (this.used >= COMPUTE_OUTPUT_LIMIT) return;
    const kept = line.slice(0, COMPUTE_OUTPUT_LIMIT - this.used);
    this.lines.push(kept);
    this.used += kept.length + 1;
  }
}

/** The message of an error the VM threw at us (the engine's own, as "out of memory"), then released. */
function takeError(context: QuickJSContext, handle: QuickJSHandle): string {
  const error: unknown = context.dump(handle);
  handle.dispose();
  if (isStateObject(error) && typeof error.message === "string") return error.message;
  return errorText(error);
}

function callBootstrap(
  context: QuickJSContext,
  request: SandboxRequest,
  recorder: LineRecorder,
): { reader?: QuickJSHandle; error?: string } {
  const bootstrap = context.evalCode(BOOTSTRAP, "sandbox.js");
  if (bootstrap.error) return { error: takeError(context, bootstrap.error) };
  const record = context.newFunction("record", (line) => {
    recorder.record(String(context.getString(line)));
  });
  const args = [
    context.newString(request.code),
    context.newString(JSON.stringify(request.state)),
    record,
    context.newNumber(COMPUTE_OUTPUT_LIMIT),
  ];
  const called = context.callFunction(bootstrap.value, context.undefined, ...args);
  for (const handle of args) handle.dispose();
  bootstrap.value.dispose();
  if (called.error) return { error: takeError(context, called.error) };
  return { reader: called.value };
}

function readOutcome(context: QuickJSContext, reader: QuickJSHandle): Outcome | null {
  const read = context.callFunction(reader, context.undefined);
  if (read.error) {
    read.error.dispose();
    return null;
  }
  const value: unknown = context.dump(read.value);
  read.value.dispose();
  if (typeof value !== "string") return null;
  return JSON.parse(value) as Outcome;
}

/** Runs the promise jobs until none is left; a job that fails ends only itself. */
function drainJobs(runtime: QuickJSRuntime, interrupted: () => boolean): void {
  while (runtime.hasPendingJob() && !interrupted()) {
    const jobs = runtime.executePendingJobs(-1);
    if (jobs.error) jobs.error.dispose();
  }
}

function answerOf(
  runtime: QuickJSRuntime,
  context: QuickJSContext,
  request: SandboxRequest,
  interrupted: () => boolean,
) {
  const recorder = new LineRecorder();
  const started = callBootstrap(context, request, recorder);
  if (interrupted()) return { answer: { kind: "interrupted" } as const };
  if (started.error !== undefined)
    return { answer: { kind: "finished", lines: recorder.lines, result: null, error: started.error } as const };
  const reader = started.reader!;
  drainJobs(runtime, interrupted);
  if (interrupted()) return { answer: { kind: "interrupted" } as const, reader };
  const outcome = readOutcome(context, reader);
  if (outcome === null) return { answer: { kind: "pending" } as const, reader };
  const state = readState(outcome.stateText);
  const answer: SandboxAnswer = {
    kind: "finished",
    lines: recorder.lines,
    result: typeof outcome.result === "string" ? outcome.result : null,
    ...(typeof outcome.error === "string" ? { error: outcome.error } : {}),
    ...(state ? { state } : {}),
  };
  return { answer, reader };
}

/** Runs one request in a fresh runtime of `engine`, answering when the code settles or is stopped. */
export function runInSandbox(engine: QuickJSWASMModule, request: SandboxRequest, now: () => number): SandboxAnswer {
  const runtime = engine.newRuntime();
  runtime.setMemoryLimit(SANDBOX_MEMORY_BYTES);
  runtime.setMaxStackSize(SANDBOX_STACK_BYTES);
  const deadline = now() + request.timeoutMs;
  let interrupted = false;
  runtime.setInterruptHandler(() => {
    if (now() < deadline) return false;
    interrupted = true;
    return true;
  });
  const context = runtime.newContext();
  const { answer, reader } = answerOf(runtime, context, request, () => interrupted);
  // An interrupted run leaves the engine's own objects behind, and freeing that runtime aborts
  // the whole module: it is left to the worker's end (in-process, to the garbage collector). A
  // release that fails otherwise changes nothing of the answer, and the worker ends next.
  if (!interrupted) {
    try {
      reader?.dispose();
      context.dispose();
      runtime.dispose();
    } catch {
      // the worker is ended after this answer
    }
  }
  return answer;
}
