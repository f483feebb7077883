import { describe, expect, it, vi } from "vitest";
import { MemoryStorage } from "../../testing/fakeNative";
import type { PhaseOutput } from "../../plan/planTypes";
import type { RunTrace } from "../../plan/run";
import { DATA_VAULT_STORAGE_KEY, DataVaultService, type VaultHarvestDeps } from "./dataVaultService";
import { ListenerSet } from "../../common/listenerSet";

const output = (fields: Partial<PhaseOutput>): PhaseOutput => ({
  phaseId: "ph1",
  extractedData: {},
  ...(fields.rawContent !== undefined ? { content: fields.rawContent } : {}),
  confidence: 1,
  captureKind: "deterministic",
  ...fields,
});

/** An engine double: captured outputs of the last run, loop names, and run completion. */
class FakeEngine {
  outputs: Record<string, PhaseOutput> = {};
  loopNames: string[] = [];
  time = 1000;
  private readonly listeners = new ListenerSet<RunTrace>();
  deps(): VaultHarvestDeps {
    return {
      subscribeRunComplete: (listener) => this.listeners.subscribe(listener),
      getAllCapturedOutputs: () => this.outputs,
      getLoopBindingNames: () => this.loopNames,
      now: () => this.time,
    };
  }
  finish(planId: string, outputs: Record<string, PhaseOutput>): void {
    this.outputs = outputs;
    this.time += 10;
    this.listeners.notify({ planId } as RunTrace);
  }
  get subscribers(): number {
    return this.listeners.size;
  }
}

function makeVault(storage = new MemoryStorage()) {
  const engine = new FakeEngine();
  const vault = new DataVaultService({ storage: () => storage, clock: { now: () => 77 } });
  vault.init(engine.deps());
  return { vault, engine, storage };
}

describe("the Data Vault", () => {
  it("harvests the content a capture names; skips guesses, verdicts, loop names and blanks", () => {
    const { vault, engine } = makeVault();
    engine.loopNames = ["row"];
    const notified = vi.fn();
    vault.subscribe(notified);
    engine.finish("plan_1", {
      total: output({ rawContent: "1234.56", extractedData: { total: "ignored" } }),
      invoice: output({ extractedData: { number: "INV-7" }, content: "INV-7" }),
      verdict: output({
        rawContent: "element_state exists: pass",
        extractedData: { verdict: "ok" },
        content: undefined,
      }),
      guessed: output({ rawContent: "maybe", captureKind: "inferred" }),
      missing: output({ rawContent: "n/a", captureKind: "unavailable" }),
      clipboard: output({ rawContent: "whatever was on the clipboard", captureKind: "context" }),
      row: output({ rawContent: "loop item" }),
      blank: output({ rawContent: "   " }),
      "": output({ rawContent: "no key" }),
    });
    expect(vault.list().map((e) => [e.key, e.value, e.captureKind, e.runPlanId])).toEqual([
      ["total", "1234.56", "deterministic", "plan_1"],
      ["invoice", "INV-7", "deterministic", "plan_1"],
    ]);
    expect(notified).toHaveBeenCalledTimes(1);
  });

  it("the same value keeps the history; the sixth change keeps the five newest earlier values", () => {
    const { vault, engine } = makeVault();
    engine.finish("plan_1", { k: output({ rawContent: "v0" }) });
    engine.finish("plan_2", { k: output({ rawContent: "v0" }) });
    expect(vault.get("k")).toMatchObject({ value: "v0", history: [], updatedAt: 1020, runPlanId: "plan_2" });
    for (let i = 1; i <= 6; i++) engine.finish(`plan_${i + 2}`, { k: output({ rawContent: `v${i}` }) });
    const entry = vault.get("k")!;
    expect(entry.value).toBe("v6");
    expect(entry.history.map((h) => h.value)).toEqual(["v5", "v4", "v3", "v2", "v1"]);
    expect(entry.history[0]).toEqual({ value: "v5", ts: 1070, runPlanId: "plan_7" });
    entry.history.length = 0;
    expect(vault.get("k")!.history).toHaveLength(5);
  });

  it("stores the first 20000 characters of a 25000-character value", () => {
    const { vault, engine } = makeVault();
    engine.finish("plan_1", { long: output({ rawContent: "x".repeat(25000) }) });
    expect(vault.get("long")!.value).toHaveLength(20000);
  });

  it("the 101st key drops the key written longest ago, even if it was read recently", () => {
    const { vault, engine } = makeVault();
    const outputs: Record<string, PhaseOutput> = {};
    for (let i = 0; i < 100; i++) outputs[`key_${i}`] = output({ rawContent: `value ${i}` });
    engine.finish("plan_1", outputs);
    vault.get("key_0");
    expect(
      vault.harvestRun(
        { planId: "plan_2" },
        { ...engine.deps(), getAllCapturedOutputs: () => ({ key_100: output({ rawContent: "new" }) }) },
      ),
    ).toBe(1);
    expect(vault.get("key_0")).toBeUndefined();
    expect(vault.get("key_1")).toBeDefined();
    expect(vault.list()).toHaveLength(100);
  });

  it("offers its values as the template source vault, and nothing when empty", () => {
    const { vault } = makeVault();
    expect(vault.asTemplateOutputs()).toBeUndefined();
    vault.set("  city ", "Lyon");
    vault.set("   ", "ignored");
    expect(vault.asTemplateOutputs()).toEqual({
      vault: { phaseId: "data_vault", extractedData: { city: "Lyon" }, confidence: 1, captureKind: "deterministic" },
    });
    expect(vault.get("city")).toEqual({ key: "city", value: "Lyon", updatedAt: 77, history: [] });
  });

  it("persists the whole vault, loads valid entries only, removes and clears", () => {
    const storage = new MemoryStorage();
    const { vault } = makeVault(storage);
    vault.set("a", "1");
    vault.set("b", "2");
    const saved = JSON.parse(storage.getItem(DATA_VAULT_STORAGE_KEY)!) as unknown[];
    storage.setItem(
      DATA_VAULT_STORAGE_KEY,
      JSON.stringify([...saved, { key: "c", value: 3, updatedAt: 1, history: [] }]),
    );
    const reloaded = makeVault(storage).vault;
    expect(
      reloaded
        .list()
        .map((e) => e.key)
        .sort(),
    ).toEqual(["a", "b"]);

    const notified = vi.fn();
    reloaded.subscribe(notified);
    reloaded.remove("zzz");
    expect(notified).not.toHaveBeenCalled();
    reloaded.remove("a");
    expect(notified).toHaveBeenCalledTimes(1);
    reloaded.clear();
    expect(reloaded.list()).toEqual([]);
    expect(storage.getItem(DATA_VAULT_STORAGE_KEY)).toBeNull();
    storage.setItem(DATA_VAULT_STORAGE_KEY, "not json");
    expect(makeVault(storage).vault.list()).toEqual([]);
  });

  it("subscribes once until disposed", () => {
    const { vault, engine } = makeVault();
    vault.init(engine.deps());
    expect(engine.subscribers).toBe(1);
    vault.dispose();
    expect(engine.subscribers).toBe(0);
    vault.init(engine.deps());
    expect(engine.subscribers).toBe(1);
  });
});
