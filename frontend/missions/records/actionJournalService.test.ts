import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { browserTimers } from "../../common/clock";
import { MemoryStorage } from "../../testing/fakeNative";
import type { MultiWindowMissionPlan } from "../../plan/planTypes";
import type { PostStateWindow } from "../../plan/postState";
import type { RunCompleteListener, RunTrace, TraceStep, WorkflowEngineState } from "../../plan/run";
import {
  ACTION_JOURNAL_EXPORT_SCHEMA,
  ACTION_JOURNAL_STORAGE_KEY,
  ActionJournalService,
  type JournalEngine,
} from "./actionJournalService";
import { foldTraceIntoJournalEntry } from "./journalFold";
import { ListenerSet } from "../../common/listenerSet";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const win = (fingerprint: string): PostStateWindow => ({
  windowId: "native_1",
  fingerprint,
  title: "",
  processName: "",
});

function step(
  stepId: string,
  action: string,
  runtimeParams: Record<string, unknown>,
  fields: Partial<TraceStep> = {},
): TraceStep {
  return { phaseId: "ph1", stepId, action, runtimeParams, attempts: 1, success: true, elapsedMs: 5, ...fields };
}

function postState(appeared: string[], disappeared: string[] = []) {
  return {
    foreground: win("mail.exe|inbox"),
    appeared: appeared.map(win),
    disappeared: disappeared.map(win),
    capturedAt: 0,
    captureLatencyMs: 1,
    partial: false,
  };
}

function trace(steps: TraceStep[], fields: Partial<RunTrace> = {}): RunTrace {
  return {
    planId: "plan_1",
    runId: "run_a",
    startedAt: 100,
    finishedAt: 900,
    outcome: "completed",
    steps,
    captureStats: { attempted: 0, byKind: {}, charsGathered: 0, keysStored: [], keysConsumed: [] },
    ...fields,
  };
}

class FakeEngine implements JournalEngine {
  private readonly listeners = new ListenerSet<RunTrace>();
  plan: MultiWindowMissionPlan | null = null;
  getState(): WorkflowEngineState {
    return { plan: this.plan } as WorkflowEngineState;
  }
  subscribeRunComplete(listener: RunCompleteListener): () => void {
    return this.listeners.subscribe(listener);
  }
  finish(runTrace: RunTrace): void {
    this.listeners.notify(runTrace);
  }
}

function makeJournal(storage = new MemoryStorage()) {
  const engine = new FakeEngine();
  const journal = new ActionJournalService({
    storage: () => storage,
    timers: browserTimers,
    clock: { now: () => 5555 },
    loadEngine: async () => engine,
  });
  return { journal, engine, storage };
}

describe("foldTraceIntoJournalEntry", () => {
  it("tells the steps worth telling, with their summaries", () => {
    const entry = foldTraceIntoJournalEntry(
      trace([
        step("s1", "focus", { windowId: "native_3" }),
        step("s2", "navigate", { url: "  ", href: " https://mail.test/inbox " }, { resolvedWindowId: "native_3" }),
        step("s3", "type", { text: "hunter2", masked: true }, { resolvedWindowId: "native_3" }),
        step("s4", "type", { text: "Hello Bob", windowId: "native_3" }),
        step(
          "s5",
          "click",
          { target: "Send" },
          { elementAnchor: { name: "Send" }, postState: postState(["mail.exe|sent"], ["mail.exe|draft"]) },
        ),
        step("s6", "keys", { keys: ["ctrl", "s"] }, { success: false, attempts: 2 }),
        step(
          "s7",
          "scroll",
          { amount: 3 },
          { repaired: true, execution: { scope: "environment", foregroundTakeover: true } },
        ),
        step(
          "s8",
          "host_bridge",
          { capability: "read_file", path: "C:\\r.txt" },
          { success: false, execution: { scope: "environment", driverId: "host-bridge" } },
        ),
        step(
          "s9",
          "wait_for",
          { postcondition: { kind: "x" } },
          { success: false, postState: postState(["mail.exe|sent"]) },
        ),
      ]),
      { runId: "run_a", goal: "Mail Bob" },
    );
    expect(entry.events.map((e) => [e.stepId, e.summary])).toEqual([
      ["s2", "navigated to https://mail.test/inbox"],
      ["s3", "typed a masked secret in native_3 (redacted)"],
      ["s4", "typed 9 chars in native_3"],
      ["s5", 'clicked "Send"'],
      ["s6", "pressed ctrl+s"],
      ["s7", "scrolled [workspace → foreground]"],
      ["s8", "was refused host access: read file → C:\\r.txt [host bridge]"],
      ["s9", "waited for a condition"],
    ]);
    expect(entry).toMatchObject({
      id: "jrn_plan_1_900",
      runId: "run_a",
      goal: "Mail Bob",
      totalSteps: 9,
      failedSteps: 3,
      repairedSteps: 1,
      navigations: ["https://mail.test/inbox"],
      typedChars: 9,
      consequentialSteps: 1,
      windowsAppeared: ["mail.exe|sent"],
      windowsDisappeared: ["mail.exe|draft"],
    });
    expect(entry.events.find((e) => e.stepId === "s5")).toMatchObject({
      consequential: true,
      appeared: ["mail.exe|sent"],
      disappeared: ["mail.exe|draft"],
    });
    expect(JSON.stringify(entry)).not.toContain("hunter2");
  });

  it("a masked type step counts no characters", () => {
    const entry = foldTraceIntoJournalEntry(
      trace([step("s1", "type", { text: "hunter2", secretRef: "vault.pw", windowId: "native_3" })]),
    );
    expect(entry.typedChars).toBe(0);
    expect(entry.events[0].summary).toBe("typed a masked secret in native_3 (redacted)");
  });

  it("a run with only a successful focus step has no events; the run id falls back to plan and start", () => {
    const entry = foldTraceIntoJournalEntry(trace([step("s1", "focus", { windowId: "native_3" })]));
    expect(entry.events).toEqual([]);
    expect(entry.runId).toBe("run_plan_1_100");
  });

  it("a refused host access and a navigate without a target", () => {
    const entry = foldTraceIntoJournalEntry(
      trace([
        step("s1", "host_bridge", {}, { success: false }),
        step("s2", "navigate", { windowId: "native_4" }, { success: false }),
      ]),
    );
    expect(entry.events.map((e) => e.summary)).toEqual([
      "was refused host access: host bridge",
      "navigated in native_4",
    ]);
    expect(entry.navigations).toEqual([]);
  });

  // The journal says where the page loaded from, which is where the drivers went.
  it.each<[string, Record<string, unknown>, string]>([
    ["a lost colon, mended as the page loaded", { url: "https//portal.test/login" }, "https://portal.test/login"],
    ["a lost colon in capitals", { url: " HTTP//Portal.test " }, "HTTP://Portal.test"],
    [
      "an address that is not the first target",
      { url: "the portal", href: "https://portal.test/" },
      "https://portal.test/",
    ],
    ["a command holding the address", { command: "https//a.test/x" }, "https://a.test/x"],
    ["no web address: the first target as written", { target: "  Settings page " }, "Settings page"],
  ])("a navigate step with %s", (_case, params, target) => {
    const entry = foldTraceIntoJournalEntry(trace([step("s1", "navigate", params)]));
    expect(entry.navigations).toEqual([target]);
    expect(entry.events[0].summary).toBe(`navigated to ${target}`);
  });
});

describe("the action journal", () => {
  it("journals each finished run once init has loaded the engine", async () => {
    const { journal, engine } = makeJournal();
    await journal.init();
    await journal.init();
    engine.plan = { id: "plan_1", goal: "Mail Bob", chatId: "c", phases: [] };
    engine.finish(trace([step("s1", "navigate", { url: "https://example.com/" })]));
    const [entry] = journal.list();
    expect(entry).toMatchObject({ runId: "run_a", goal: "Mail Bob", navigations: ["https://example.com/"] });
    expect(entry.source).toBeUndefined();
  });

  it("the 51st run pushes out the oldest; list is newest first; one save 400 ms after the last", async () => {
    const { journal, engine, storage } = makeJournal();
    await journal.init();
    for (let i = 0; i < 51; i++) engine.finish(trace([], { runId: `run_${i}`, finishedAt: 1000 + i }));
    const listed = journal.list();
    expect(listed).toHaveLength(50);
    expect(listed[0].runId).toBe("run_50");
    expect(listed.at(-1)?.runId).toBe("run_1");
    expect(journal.getByRunId("run_0")).toBeUndefined();
    await vi.advanceTimersByTimeAsync(400);
    expect(storage.writes).toBe(1);
    expect(JSON.parse(storage.getItem(ACTION_JOURNAL_STORAGE_KEY)!)).toHaveLength(50);
  });

  it("names the agent: the resolver's answer even when the plan is no longer the engine's, else the plan's", async () => {
    const { journal, engine } = makeJournal();
    await journal.init();
    journal.setAttributionResolver((planId) => (planId === "plan_1" ? "Claude Desk" : null));
    engine.plan = { id: "plan_other", goal: "", chatId: "c", phases: [] };
    engine.finish(trace([]));
    expect(journal.list()[0]).toMatchObject({ source: "agent", agentName: "Claude Desk" });
    expect(journal.list()[0].goal).toBeUndefined();

    // The registry's answer stands: a plan an agent once ran, run again by the user, is the user's.
    engine.plan = {
      id: "plan_3",
      goal: "g",
      chatId: "c",
      phases: [],
      metadata: { startedBy: { kind: "agent", agentName: "Scout" } },
    };
    engine.finish(trace([], { planId: "plan_3" }));
    expect(journal.list()[0].agentName).toBeUndefined();

    journal.setAttributionResolver(null);
    engine.plan = {
      id: "plan_2",
      goal: "g",
      chatId: "c",
      phases: [],
      metadata: { startedBy: { kind: "agent", name: "Scout" } },
    };
    engine.finish(trace([], { planId: "plan_2" }));
    expect(journal.list()[0]).toMatchObject({ source: "agent", agentName: "Scout", goal: "g" });

    // The bridge's plans name the agent as agentName, which wins over name.
    for (const [startedBy, expected] of [
      [{ kind: "agent", agentName: "Bot", name: "Old" }, "Bot"],
      [{ kind: "agent", agentName: "", name: "Old" }, "Old"],
    ] as const) {
      engine.plan = { id: "plan_3", goal: "g", chatId: "c", phases: [], metadata: { startedBy } };
      engine.finish(trace([], { planId: "plan_3" }));
      expect(journal.list()[0].agentName).toBe(expected);
    }
  });

  it("loads entries by type, exports newest first and clears at once", async () => {
    const storage = new MemoryStorage();
    const good = foldTraceIntoJournalEntry(trace([]), {});
    storage.setItem(
      ACTION_JOURNAL_STORAGE_KEY,
      JSON.stringify([
        good,
        { ...good, id: "jrn_typed", events: "none", navigations: null, goal: { a: 1 } },
        { id: 1 },
        { ...good, id: "jrn_2", finishedAt: 2 },
      ]),
    );
    const { journal } = makeJournal(storage);
    expect(journal.list().map((e) => e.id)).toEqual(["jrn_2", "jrn_typed", "jrn_plan_1_900"]);
    expect(journal.list()[1]).toMatchObject({ events: [], navigations: [] });
    expect(journal.list()[1]).not.toHaveProperty("goal");
    const exported = journal.exportJson();
    expect(JSON.parse(exported)).toEqual({
      schema: ACTION_JOURNAL_EXPORT_SCHEMA,
      exportedAt: 5555,
      entries: journal.list(),
    });
    expect(exported).toContain('\n  "schema"');
    const notified = vi.fn();
    journal.subscribe(notified);
    journal.clear();
    expect(journal.list()).toEqual([]);
    expect(storage.getItem(ACTION_JOURNAL_STORAGE_KEY)).toBeNull();
    expect(notified).toHaveBeenCalledTimes(1);
    storage.setItem(ACTION_JOURNAL_STORAGE_KEY, "{not json");
    expect(makeJournal(storage).journal.list()).toEqual([]);
  });

  it("a trace that cannot be folded is left out", async () => {
    const { journal, engine } = makeJournal();
    await journal.init();
    engine.finish({ planId: "plan_1" } as RunTrace);
    expect(journal.list()).toEqual([]);
  });
});
