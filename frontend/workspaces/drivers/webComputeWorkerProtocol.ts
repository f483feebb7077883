// The messages between the page and a compute worker. Each side reads what it receives as
// untrusted shape: a malformed message is refused, never half-read.

import { type ComputeState, type SandboxAnswer, type SandboxRequest, isStateObject } from "./webComputeSandbox";

export type SandboxWorkerMessage =
  { type: "ready" } | { type: "answer"; answer: SandboxAnswer } | { type: "failed"; message: string };

export function readSandboxRequest(data: unknown): SandboxRequest | null {
  if (!isStateObject(data)) return null;
  const { code, state, timeoutMs } = data;
  if (typeof code !== "string" || !isStateObject(state) || typeof timeoutMs !== "number") return null;
  return { code, state, timeoutMs };
}

const isText = (value: unknown): value is string => typeof value === "string";

function readAnswer(data: unknown): SandboxAnswer | null {
  if (!isStateObject(data)) return null;
  if (data.kind === "interrupted" || data.kind === "pending") return { kind: data.kind };
  if (data.kind !== "finished") return null;
  const { lines, result, error, state } = data;
  if (!Array.isArray(lines) || !lines.every(isText)) return null;
  if (result !== null && !isText(result)) return null;
  if (error !== undefined && !isText(error)) return null;
  if (state !== undefined && !isStateObject(state)) return null;
  return {
    kind: "finished",
    lines,
    result,
    ...(error !== undefined ? { error } : {}),
    ...(state !== undefined ? { state: state as ComputeState } : {}),
  };
}

export function readSandboxWorkerMessage(data: unknown): SandboxWorkerMessage | null {
  if (!isStateObject(data)) return null;
  if (data.type === "ready") return { type: "ready" };
  if (data.type === "failed") return { type: "failed", message: isText(data.message) ? data.message : "" };
  if (data.type !== "answer") return null;
  const answer = readAnswer(data.answer);
  return answer ? { type: "answer", answer } : null;
}
