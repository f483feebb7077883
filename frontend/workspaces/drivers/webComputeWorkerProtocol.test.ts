import { describe, expect, it } from "vitest";
import { readSandboxRequest, readSandboxWorkerMessage } from "./webComputeWorkerProtocol";

describe("the compute worker's messages", () => {
  it.each<[string, unknown, unknown]>([
    ["ready", { type: "ready", extra: 1 }, { type: "ready" }],
    ["a failure", { type: "failed", message: "CompileError" }, { type: "failed", message: "CompileError" }],
    ["a failure without text", { type: "failed", message: 42 }, { type: "failed", message: "" }],
    [
      "a finished answer",
      { type: "answer", answer: { kind: "finished", lines: ["log: a"], result: "2", state: { n: 1 } } },
      { type: "answer", answer: { kind: "finished", lines: ["log: a"], result: "2", state: { n: 1 } } },
    ],
    [
      "an interruption",
      { type: "answer", answer: { kind: "interrupted", lines: 5 } },
      { type: "answer", answer: { kind: "interrupted" } },
    ],
    ["lines that are not text", { type: "answer", answer: { kind: "finished", lines: [1], result: null } }, null],
    ["a result that is not text", { type: "answer", answer: { kind: "finished", lines: [], result: 2 } }, null],
    [
      "a state that is a list",
      { type: "answer", answer: { kind: "finished", lines: [], result: null, state: [] } },
      null,
    ],
    ["an unknown kind", { type: "answer", answer: { kind: "done" } }, null],
    ["an unknown type", { type: "hello" }, null],
    ["not an object", "ready", null],
  ])("reads %s", (_name, data, expected) => {
    expect(readSandboxWorkerMessage(data)).toEqual(expected);
  });

  it.each<[string, unknown, boolean]>([
    ["a whole request", { code: "return 1", state: {}, timeoutMs: 300 }, true],
    ["code that is not text", { code: 1, state: {}, timeoutMs: 300 }, false],
    ["a state that is null", { code: "", state: null, timeoutMs: 300 }, false],
    ["no time limit", { code: "", state: {} }, false],
    ["nothing", undefined, false],
  ])("takes %s as a request: %s", (_name, data, taken) => {
    expect(readSandboxRequest(data) !== null).toBe(taken);
  });
});
