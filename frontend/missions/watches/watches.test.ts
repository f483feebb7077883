import { describe, expect, it, vi } from "vitest";
import type { PhaseOutput } from "../../plan/planTypes";
import { memoryStorage } from "../../testing/scheduleFixture";
import { dispatchWatchAction, type WatchActionTargets } from "./dispatchWatchAction";
import { evaluateScheduleWatch, type ScheduleWatchDeps } from "./scheduleWatch";
import { VaultWatchService, VAULT_WATCH_LIMIT } from "./vaultWatchService";
import { evaluateWatch, parseWatchNumber } from "./watchEvaluation";
import { WatchStateStore, WATCH_STATE_STORAGE_KEY } from "./watchStateStore";
import type { WatchAction } from "./watchTypes";

describe("evaluating a watch", () => {
  it.each<[string, string | undefined, string | null, string, boolean, string]>([
    ["any_change", undefined, null, "a", false, "baseline recorded"],
    ["any_change", undefined, "a  b", " a b ", false, "no change"],
    ["any_change", undefined, "a", "b", true, "value changed"],
    ["contains", "", "x", "x", false, "no expected value configured"],
    ["contains", "OK", "x", "nothing", false, 'still missing "OK"'],
    ["contains", "OK", null, "OK now", false, "baseline recorded"],
    ["contains", "OK", "OK before", "OK now", false, 'already contained "OK"'],
    ["contains", "OK", "gone", "OK again", true, 'now contains "OK"'],
    ["contains", "ok", "gone", "OK again", false, 'still missing "ok"'],
    ["not_contains", "Error", "Error 1", "fine", true, 'no longer contains "Error"'],
    ["not_contains", "Error", "fine", "still fine", false, 'already missing "Error"'],
    ["not_contains", "Error", "fine", "Error", false, 'still contains "Error"'],
    ["increased", undefined, "Price 1.199,00", "Price 1.299,00", true, "rose 1199 → 1299"],
    ["increased", undefined, "3", "3", false, "no rise (3 → 3)"],
    ["decreased", undefined, "3", "2", true, "fell 3 → 2"],
    ["decreased", undefined, "3", "4", false, "no fall (3 → 4)"],
    ["decreased", undefined, "three", "4", false, "no comparable number in the captured value"],
    ["hourly", undefined, "a", "b", false, "unknown watch mode"],
  ])("%s %j: %j → %j fires %s (%s)", (mode, expected, prev, next, fired, reason) => {
    expect(evaluateWatch({ mode, expected }, prev, next)).toMatchObject({ fired, reason });
  });

  it.each<[string, number | undefined]>([
    ["1,5", 1.5],
    ["1,500", 1500],
    ["1.234,56", 1234.56],
    ["2.000.000", 2000000],
    ["-3.", -3],
    ["abc", undefined],
    ["total: 12,345.67 EUR", 12345.67],
  ])("reads %j as %s", (text, value) => {
    expect(parseWatchNumber(text)).toBe(value);
  });
});

describe("a schedule's watch after its run", () => {
  const action: WatchAction = { kind: "history_plan", refId: "hist_1", label: "Report" };
  function setup(output: PhaseOutput | undefined, dispatch: ScheduleWatchDeps["dispatch"] = async () => true) {
    const store = new WatchStateStore(() => storage);
    const storage = memoryStorage();
    const logs: string[] = [];
    const deps: ScheduleWatchDeps = {
      now: () => 5000,
      capturedOutput: () => output,
      store,
      notify: vi.fn(),
      log: (level, source, message, detail) =>
        void logs.push(`${level} ${source} ${message}${detail ? ` | ${detail}` : ""}`),
      dispatch: vi.fn(dispatch),
    };
    const job = { schedule_id: "sched_1", name: "Notes", watch: { storageKey: "note", mode: "any_change", action } };
    return { store, deps, job, logs };
  }
  const captured = (rawContent: string, captureKind = "deterministic"): PhaseOutput => ({
    phaseId: "p",
    extractedData: {},
    rawContent,
    content: rawContent,
    confidence: 1,
    captureKind,
  });

  it.each(["inferred", "unavailable", "context"])("leaves the baseline for a capture of kind %s", async (kind) => {
    const { store, deps, job, logs } = setup(captured("new", kind));
    store.setLastValue("sched_1", "old", 1);
    await evaluateScheduleWatch(job, deps);
    expect(store.getLastValue("sched_1")).toBe("old");
    expect(logs).toEqual([
      `info mission.watch Watch "Notes": no reliable value captured this run — baseline left unchanged. | schedule_id=sched_1\nstorage_key=note\ncapture_kind=${kind}`,
    ]);
  });

  it("records the first value as a baseline, then fires and queues its action", async () => {
    const { store, deps, job, logs } = setup(captured("hello"));
    await evaluateScheduleWatch(job, deps);
    expect(store.getLastValue("sched_1")).toBe("hello");
    expect(deps.notify).not.toHaveBeenCalled();
    deps.capturedOutput = () => captured("x".repeat(5000));
    await evaluateScheduleWatch(job, deps);
    expect(store.getLastValue("sched_1")).toHaveLength(4000);
    expect(store.getLastChange("sched_1")).toMatchObject({ ts: 5000, prev: "hello" });
    expect(deps.notify).toHaveBeenCalledWith({
      kind: "info",
      severity: "info",
      title: "Watch: Notes",
      body: `value changed. hello → ${"x".repeat(80)}…`,
    });
    expect(deps.notify).toHaveBeenCalledWith({
      kind: "watch_action",
      severity: "info",
      title: "Watch action queued: Report",
      body: '"Notes" fired (value changed) — queued history plan "Report".',
    });
    expect(logs).toContain(
      'info mission.watch Watch "Notes" queued its action: history plan "Report". | schedule_id=sched_1\nref_id=hist_1',
    );
  });

  it.each([
    [
      "a gone source",
      async () => false,
      'warn mission.watch Watch "Notes" fired but its action source is gone (history_plan hist_1).',
    ],
    [
      "a failing dispatch",
      async () => Promise.reject(new Error("queue full")),
      'warn mission.watch Watch action dispatch failed for "Notes" | queue full',
    ],
  ])("reports %s", async (_name, dispatch, line) => {
    const { store, deps, job, logs } = setup(captured("b"), dispatch);
    store.setLastValue("sched_1", "a", 1);
    await evaluateScheduleWatch(job, deps);
    expect(logs).toContain(line);
  });

  it("clears a schedule's state and reads a broken record as empty", () => {
    const storage = memoryStorage({ [WATCH_STATE_STORAGE_KEY]: "[1,2]" });
    const store = new WatchStateStore(() => storage);
    expect(store.getLastValue("sched_1")).toBeNull();
    store.recordChange("sched_1", { ts: 1, prev: null, next: "a" });
    expect(store.getLastChange("sched_1")).toBeUndefined();
    store.setLastValue("sched_1", "a", 2);
    store.clear("sched_1");
    expect(store.getLastSeenAt("sched_1")).toBeUndefined();
  });
});

describe("dispatching a watch action", () => {
  function targets(): WatchActionTargets {
    return {
      recording: vi.fn(async (id: string) => (id === "rec_1" ? { displayName: "Recorded" } : null)),
      skill: vi.fn((id: string) => (id === "skill_1" ? { name: "Skill" } : null)),
      historyEntry: vi.fn((id: string) =>
        id === "hist_1" ? { goal: "Goal", plan: { id: "p", goal: "Goal", chatId: "", phases: [] } } : null,
      ),
      enqueueMacro: vi.fn(),
      enqueueSkill: vi.fn(),
      enqueuePlan: vi.fn(),
      enqueueRoutine: vi.fn((id: string) => (id === "routine_1" ? 2 : 0)),
      startQueue: vi.fn(),
    };
  }

  it.each<[WatchAction, boolean, keyof WatchActionTargets | null, unknown[]]>([
    [{ kind: "macro", refId: "rec_1", label: "" }, true, "enqueueMacro", ["rec_1", "Recorded"]],
    [{ kind: "skill", refId: "skill_1", label: "Mine" }, true, "enqueueSkill", ["skill_1", "Mine"]],
    [
      { kind: "history_plan", refId: "hist_1", label: "" },
      true,
      "enqueuePlan",
      [expect.objectContaining({ id: "p" }), "Goal"],
    ],
    [{ kind: "routine", refId: "routine_1", label: "" }, true, "enqueueRoutine", ["routine_1"]],
    [{ kind: "routine", refId: "routine_gone", label: "" }, false, null, []],
    [{ kind: "macro", refId: "rec_gone", label: "" }, false, null, []],
    [{ kind: "webhook", refId: "x", label: "" }, false, null, []],
  ])("%j answers %s", async (action, queued, method, args) => {
    const t = targets();
    expect(await dispatchWatchAction(action, t)).toBe(queued);
    if (method) expect(t[method]).toHaveBeenCalledWith(...args);
    expect(t.startQueue).toHaveBeenCalledTimes(queued ? 1 : 0);
  });
});

describe("data watches", () => {
  async function setup() {
    const vault = new Map<string, string>();
    let onChange = () => {};
    const storage = memoryStorage();
    const deps = {
      storage: () => storage,
      now: () => 7000,
      random: () => 0.5,
      vaultValue: (key: string) => vault.get(key),
      subscribeVault: (listener: () => void) => ((onChange = listener), () => undefined),
      notify: vi.fn(),
      dispatch: vi.fn(async () => false),
    };
    const service = new VaultWatchService(deps);
    service.init();
    await service.sweep();
    return { service, vault, deps, change: () => onChange() };
  }

  it("takes the value at creation as the baseline and fires on the next change", async () => {
    const { service, vault, deps } = await setup();
    vault.set("price", "10");
    const watch = service.add({
      key: "price",
      mode: "increased",
      action: { kind: "skill", refId: "skill_1", label: "Buy" },
    })!;
    expect(watch.lastValue).toBe("10");
    vault.set("price", "12");
    expect(await service.sweep()).toBe(1);
    expect(deps.notify).toHaveBeenCalledWith({
      kind: "watch_action",
      severity: "info",
      title: "Data watch: {{vault.price}}",
      body: "rose 10 → 12. 10 → 12",
    });
    expect(deps.notify).toHaveBeenCalledWith({
      kind: "watch_action",
      severity: "warn",
      title: "Data watch action source missing: Buy",
      body: "{{vault.price}} fired but the skill is gone.",
    });
    expect(service.list()[0]).toMatchObject({ lastValue: "12", lastFiredAt: 7000, lastFiredReason: "rose 10 → 12" });
  });

  it("keeps a deleted key's last value, and a spacing change fires nothing but is stored", async () => {
    const { service, vault } = await setup();
    vault.set("note", "a b");
    service.add({ key: "note", mode: "any_change" });
    vault.delete("note");
    expect(await service.sweep()).toBe(0);
    expect(service.list()[0].lastValue).toBe("a b");
    vault.set("note", "a   b");
    expect(await service.sweep()).toBe(0);
    expect(service.list()[0].lastValue).toBe("a   b");
  });

  it("refuses a blank key and a twenty-first watch", async () => {
    const { service } = await setup();
    expect(service.add({ key: "  ", mode: "any_change" })).toBeUndefined();
    for (let i = 0; i < VAULT_WATCH_LIMIT; i += 1)
      expect(service.add({ key: `k${i}`, mode: "any_change" })).toBeDefined();
    expect(service.add({ key: "k20", mode: "any_change" })).toBeUndefined();
    expect(service.list()[0].key).toBe("k19");
  });

  describe("an edit made while a fired watch's action is being queued", () => {
    type Service = VaultWatchService;
    // Watches made in one millisecond take their ids from the random part.
    const distinctIds = () => {
      let n = 0;
      return () => (n += 0.1);
    };
    it.each<[string, (service: Service, ids: { fired: string; other: string }) => void, (service: Service) => void]>([
      [
        "an add",
        (service) => void service.add({ key: "added", mode: "any_change" }),
        (service) => expect(service.list().map((w) => w.key)).toEqual(["added", "price", "stock"]),
      ],
      [
        "a remove",
        (service, { other }) => service.remove(other),
        (service) => expect(service.list().map((w) => w.key)).toEqual(["price"]),
      ],
      [
        "a switch-off of the fired watch",
        (service, { fired }) => service.setEnabled(fired, false),
        (service) =>
          expect(service.list().map((w) => [w.key, w.enabled])).toEqual([
            ["price", false],
            ["stock", true],
          ]),
      ],
    ])("keeps %s, and the sweep still records what it saw", async (_name, edit, check) => {
      const { service, vault, deps } = await setup();
      deps.random = distinctIds();
      vault.set("stock", "3");
      vault.set("price", "10");
      const other = service.add({ key: "stock", mode: "any_change" })!.id;
      const fired = service.add({
        key: "price",
        mode: "increased",
        action: { kind: "skill", refId: "s", label: "Buy" },
      })!.id;
      let queued: (value: boolean) => void = () => undefined;
      deps.dispatch.mockImplementationOnce(() => new Promise<boolean>((resolve) => (queued = resolve)));
      vault.set("price", "12");
      const sweep = service.sweep();
      await vi.waitFor(() => expect(deps.dispatch).toHaveBeenCalledTimes(1));
      edit(service, { fired, other });
      queued(true);
      expect(await sweep).toBe(1);
      check(service);
      expect(service.list().find((w) => w.id === fired)).toMatchObject({
        lastValue: "12",
        lastFiredReason: "rose 10 → 12",
      });
      // What was written is what the service holds.
      expect(new VaultWatchService({ ...deps }).list()).toEqual(service.list());
    });

    it("passes over a later watch removed meanwhile", async () => {
      const { service, vault, deps } = await setup();
      deps.random = distinctIds();
      vault.set("a", "1");
      vault.set("b", "1");
      const later = service.add({ key: "b", mode: "any_change" })!.id;
      service.add({ key: "a", mode: "any_change", action: { kind: "skill", refId: "s", label: "Go" } });
      deps.dispatch.mockImplementationOnce(async () => (service.remove(later), true));
      vault.set("a", "2");
      vault.set("b", "2");
      expect(await service.sweep()).toBe(1);
      expect(service.list().map((w) => [w.key, w.lastValue])).toEqual([["a", "2"]]);
    });
  });

  it("sweeps when the vault changes, one sweep at a time", async () => {
    const { service, vault, deps, change } = await setup();
    vault.set("note", "a");
    service.add({ key: "note", mode: "any_change" });
    vault.set("note", "b");
    change();
    change();
    await service.sweep();
    expect(deps.notify).toHaveBeenCalledTimes(1);
  });
});
