import { describe, expect, it } from "vitest";
import type { WorkflowEngineApi, TemplateAugmenter } from "../missions/engine/engineApi";
import type { PhaseOutput } from "../missions/planTypes";
import type { RunCompleteListener, RunTrace, WorkflowEngineState } from "../missions/runTypes";
import { actionJournalService, appWiring, dataVaultService, wireDataVault, wireTemplateAugmenter } from "./composition";

/** The part of the engine the records' start-up slots use. */
function fakeEngine() {
  const listeners = new Set<RunCompleteListener>();
  let augmenter: TemplateAugmenter | null = null;
  const outputs: Record<string, PhaseOutput> = {
    invoice: { phaseId: "ph1", extractedData: {}, rawContent: "INV-7", confidence: 1, captureKind: "deterministic" },
    row: { phaseId: "ph1", extractedData: {}, rawContent: "loop item", confidence: 1, captureKind: "deterministic" },
  };
  const engine = {
    getState: () => ({ plan: null }) as unknown as WorkflowEngineState,
    subscribeRunComplete: (listener: RunCompleteListener) => {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    getAllCapturedOutputs: () => outputs,
    getLoopBindingNames: () => ["row", ""],
    setTemplateAugmenter: (next: TemplateAugmenter | null) => void (augmenter = next),
  } as unknown as WorkflowEngineApi;
  const finish = (trace: Partial<RunTrace>) => {
    for (const listener of listeners) listener(trace as RunTrace);
  };
  return { engine, finish, augmented: () => augmenter?.() };
}

describe("the records' start-up slots", () => {
  it("wire the journal, the vault and the template augmenter to the engine handed in", async () => {
    const { engine, finish, augmented } = fakeEngine();
    wireDataVault(engine);
    wireTemplateAugmenter(engine);
    expect(appWiring.storeHydration).toBeTypeOf("function");
    await appWiring.actionJournal!();
    await appWiring.dataVault!();
    await appWiring.templateAugmenter!();
    expect(augmented()).toEqual({});

    finish({
      planId: "plan_1",
      runId: "run_1",
      startedAt: 1,
      finishedAt: 2,
      outcome: "completed",
      steps: [],
      captureStats: { attempted: 0, byKind: {}, charsGathered: 0, keysStored: [], keysConsumed: [] },
    });
    expect(actionJournalService.getByRunId("run_1")?.planId).toBe("plan_1");
    expect(dataVaultService.list().map((entry) => entry.key)).toEqual(["invoice"]);
    expect(augmented()).toMatchObject({ vault: { extractedData: { invoice: "INV-7" } } });
  });
});
