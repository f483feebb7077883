// The compute engine in the test's own process: the real QuickJS sandbox without a worker, and a
// state store in memory that can be told to fail.

import releaseSync from "@jitl/quickjs-wasmfile-release-sync";
import { type QuickJSWASMModule, newQuickJSWASMModuleFromVariant } from "quickjs-emscripten-core";
import type { ComputeSandbox } from "../workspaces/drivers/webComputeRun";
import { type ComputeState, runInSandbox } from "../workspaces/drivers/webComputeSandbox";
import type { ComputeStateStore } from "../workspaces/drivers/webComputeState";

let engine: Promise<QuickJSWASMModule> | null = null;

/** The engine, loaded once per test file. */
export function loadTestEngine(): Promise<QuickJSWASMModule> {
  engine ??= newQuickJSWASMModuleFromVariant(releaseSync);
  return engine;
}

/** A sandbox that runs the request here; `terminated` tells whether the run ended it. */
export function inProcessSandbox(module: QuickJSWASMModule): ComputeSandbox & { terminated: boolean } {
  const sandbox = {
    terminated: false,
    ready: Promise.resolve(),
    run: async (request: Parameters<ComputeSandbox["run"]>[0]) => runInSandbox(module, request, () => Date.now()),
    terminate: () => {
      sandbox.terminated = true;
    },
  };
  return sandbox;
}

export class MemoryComputeStateStore implements ComputeStateStore {
  readonly states = new Map<string, ComputeState>();
  saveError: Error | null = null;
  saves = 0;

  async load(environmentId: string): Promise<ComputeState> {
    return structuredClone(this.states.get(environmentId) ?? {});
  }

  async save(environmentId: string, state: ComputeState): Promise<void> {
    if (this.saveError) throw this.saveError;
    this.saves += 1;
    this.states.set(environmentId, structuredClone(state));
  }

  async remove(environmentId: string): Promise<void> {
    this.states.delete(environmentId);
  }
}
