// The bundled worker of a compute run: loads the engine from the app's own files, says "ready",
// then runs the one request it is sent and answers. The page ends the worker after the answer or
// at its time limit; nothing here outlives one run.

import releaseSync from "@jitl/quickjs-wasmfile-release-sync";
import wasmLocation from "@jitl/quickjs-wasmfile-release-sync/wasm?url";
import { newQuickJSWASMModuleFromVariant, newVariant } from "quickjs-emscripten-core";
import { errorText } from "../../common/errorText";
import { type SandboxWorkerMessage, readSandboxRequest } from "./webComputeWorkerProtocol";
import { runInSandbox } from "./webComputeSandbox";

interface WorkerScope {
  postMessage(message: SandboxWorkerMessage): void;
  onmessage: ((event: MessageEvent<unknown>) => void) | null;
}

const scope = self as unknown as WorkerScope;

// Deep recursion can exhaust this thread's own stack before the engine's limit is reached (how
// much stack a call takes depends on how far the host has compiled the engine): it is the same
// failure, so it reads as the engine's own.
function hostFailureText(error: unknown): string {
  return error instanceof RangeError && /call stack/i.test(error.message) ? "stack overflow" : errorText(error);
}
const engine = newQuickJSWASMModuleFromVariant(newVariant(releaseSync, { wasmLocation }));

engine.then(
  () => scope.postMessage({ type: "ready" }),
  (error: unknown) => scope.postMessage({ type: "failed", message: errorText(error) }),
);

scope.onmessage = (event) => {
  const request = readSandboxRequest(event.data);
  if (!request) {
    scope.postMessage({ type: "failed", message: "compute worker: malformed request" });
    return;
  }
  void engine.then((module) => {
    try {
      scope.postMessage({ type: "answer", answer: runInSandbox(module, request, () => Date.now()) });
    } catch (error) {
      scope.postMessage({ type: "failed", message: hostFailureText(error) });
    }
  });
};
