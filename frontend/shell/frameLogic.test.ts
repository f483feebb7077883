import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { MemoryStorage } from "../testing/fakeNative";
import {
  AUTO_APPROVE_STORAGE_KEY,
  type ApprovalState,
  AutoApprover,
  readAutoApprove,
  writeAutoApprove,
} from "./autoApprove";
import { type CatalogueActions, buildCommandCatalogue } from "./commandCatalogue";
import { browserTimers } from "./debouncedWriter";
import { FlashLine, appendTranscript } from "./flashMessage";
import { goalKeyAction, isPaletteShortcut, splitEngineLogLine, tailorBadge, engineLogLabel } from "./frameModel";
import { type GoalWalkState, typeGoal, walkNewer, walkOlder } from "./goalHistoryWalk";
import { SkillSuggester } from "./skillSuggestion";
import { STARTUP_WIRING_ORDER, hydrateThenBackup, runStartupWiring } from "./startupWiring";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("auto-approve", () => {
  const gate: ApprovalState = { status: "approval_needed", currentPhaseIndex: 1, currentStepIndex: 0 };

  function harness(initial: ApprovalState, agentRun = false) {
    let state = initial;
    const approve = vi.fn();
    const approver = new AutoApprover({ getState: () => state, approve }, () => agentRun, browserTimers);
    const set = (next: ApprovalState) => {
      state = next;
      approver.observe(next);
    };
    return { approver, approve, set };
  }

  it("approves a phase gate 250 ms after it appears, once", () => {
    const { approver, approve } = harness(gate);
    approver.setEnabled(true);
    vi.advanceTimersByTime(249);
    expect(approve).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(approve).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(1000);
    expect(approve).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["the step index", { ...gate, currentStepIndex: 1 }],
    ["the phase index", { ...gate, currentPhaseIndex: 2 }],
    ["the failed-step flag", { ...gate, approvalForFailedStep: true }],
  ])("restarts the wait when %s changes", (_name, next) => {
    const { approver, approve, set } = harness(gate);
    approver.setEnabled(true);
    vi.advanceTimersByTime(200);
    set(next);
    vi.advanceTimersByTime(200);
    expect(approve).not.toHaveBeenCalled();
    vi.advanceTimersByTime(50);
    expect(approve).toHaveBeenCalledTimes(1);
  });

  it("does not approve when the state left approval before the wait ended", () => {
    const { approver, approve, set } = harness(gate);
    approver.setEnabled(true);
    vi.advanceTimersByTime(100);
    set({ ...gate, status: "running" });
    vi.advanceTimersByTime(500);
    expect(approve).not.toHaveBeenCalled();
  });

  const takeoverPlan = { phases: [{ steps: [{ params: {} }] }, { steps: [{ params: { credentialTakeover: true } }] }] };
  it.each([
    ["a host-bridge approval", { ...gate, pendingBridge: { stepId: "s1" } }, false],
    ["an agent's run", gate, true],
    ["a credential takeover named by the engine", { ...gate, approvalForFailedStep: true, pauseKind: "credential_takeover" }, false],
    ["a credential-takeover step of the plan", { ...gate, approvalForFailedStep: true, plan: takeoverPlan }, false],
    ["the toggle off", gate, false],
  ])("never approves %s", (name, state, agentRun) => {
    const { approver, approve } = harness(state, agentRun);
    approver.setEnabled(name !== "the toggle off");
    vi.advanceTimersByTime(5000);
    expect(approve).not.toHaveBeenCalled();
  });

  it("passes a failed step that is not a takeover", () => {
    const { approver, approve } = harness({ ...gate, approvalForFailedStep: true, plan: { phases: [{}, { steps: [{ params: {} }] }] } });
    approver.setEnabled(true);
    vi.advanceTimersByTime(250);
    expect(approve).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["true", true],
    ["false", false],
    ["yes", false],
    [null, false],
  ])("reads the stored toggle %j as %s", (stored, expected) => {
    const storage = new MemoryStorage();
    if (stored !== null) storage.setItem(AUTO_APPROVE_STORAGE_KEY, stored);
    expect(readAutoApprove(() => storage)).toBe(expected);
  });

  it("treats unreadable storage as off and ignores write failures", () => {
    const storage = new MemoryStorage();
    storage.failReads = true;
    storage.failWrites = true;
    expect(readAutoApprove(() => storage)).toBe(false);
    expect(() => writeAutoApprove(() => storage, true)).not.toThrow();
  });
});

describe("goal history walk", () => {
  const start: GoalWalkState = { history: ["newest", "middle", "oldest"], index: -1, kept: "", goal: "my draft" };

  it("walks back and forth and restores exactly the typed text past the newest", () => {
    let state = walkOlder(start);
    expect(state.goal).toBe("newest");
    state = walkOlder(walkOlder(walkOlder(state)));
    expect(state).toMatchObject({ index: 2, goal: "oldest" });
    state = walkNewer(walkNewer(state));
    expect(state.goal).toBe("newest");
    state = walkNewer(state);
    expect(state).toMatchObject({ index: -1, goal: "my draft" });
    expect(walkNewer(state)).toBe(state);
  });

  it("does nothing without saved goals, and typing returns to the typed text", () => {
    const empty = { ...start, history: [] };
    expect(walkOlder(empty)).toBe(empty);
    expect(typeGoal(walkOlder(start), "new text")).toMatchObject({ index: -1, goal: "new text" });
  });
});

describe("flash and dictation", () => {
  it("empties the line 5000 ms after each flash, whichever message it then shows", () => {
    const seen: (string | null)[] = [];
    const flash = new FlashLine(browserTimers, (message) => seen.push(message));
    flash.flash("one");
    vi.advanceTimersByTime(3000);
    flash.flash("two");
    vi.advanceTimersByTime(2000);
    expect(flash.current()).toBeNull();
    expect(seen).toEqual(["one", "two", null]);
  });

  it.each([
    ["", "hello", "hello"],
    ["open the", "report", "open the report"],
    ["open the ", "report", "open the report"],
  ])("appends %j + %j", (base, transcript, expected) => {
    expect(appendTranscript(base, transcript)).toBe(expected);
  });
});

describe("skill suggestion", () => {
  it("matches goals of at least 8 characters 350 ms after the last change", async () => {
    const match = vi.fn((goal: string) => [{ name: `skill for ${goal}` }]);
    const offered: unknown[] = [];
    const suggester = new SkillSuggester(browserTimers, match, (skill) => offered.push(skill));
    suggester.goalChanged(" 7 chars ");
    await vi.advanceTimersByTimeAsync(1000);
    expect(match).not.toHaveBeenCalled();
    suggester.goalChanged("8 chars!");
    await vi.advanceTimersByTimeAsync(300);
    suggester.goalChanged("8 chars!!");
    await vi.advanceTimersByTimeAsync(349);
    expect(match).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(match).toHaveBeenCalledWith("8 chars!!");
    expect(offered.at(-1)).toEqual({ name: "skill for 8 chars!!" });
  });

  it("counts a failing match as none", async () => {
    const offered: unknown[] = [];
    const suggester = new SkillSuggester(browserTimers, () => Promise.reject(new Error("x")), (skill) => offered.push(skill));
    suggester.goalChanged("long enough goal");
    await vi.advanceTimersByTimeAsync(350);
    expect(offered.at(-1)).toBeNull();
  });
});

describe("start-up wiring", () => {
  it("runs the hooks that exist in the fixed order and skips the rest", async () => {
    const order: string[] = [];
    const hooks = Object.fromEntries(
      STARTUP_WIRING_ORDER.filter((_, index) => index % 3 !== 1).map((id) => [id, () => order.push(id)]),
    );
    const result = await runStartupWiring(hooks);
    expect(order).toEqual(STARTUP_WIRING_ORDER.filter((_, index) => index % 3 !== 1));
    expect(result.ran).toEqual(order);
    expect([...result.ran, ...result.skipped].sort()).toEqual([...STARTUP_WIRING_ORDER].sort());
    expect(STARTUP_WIRING_ORDER[0]).toBe("lastRunTracker");
    expect(STARTUP_WIRING_ORDER.at(-1)).toBe("storeHydration");
  });

  it("keeps only the health monitor's stop function for the teardown", async () => {
    const stopMonitor = vi.fn();
    const stopOther = vi.fn();
    const result = await runStartupWiring({
      actionJournal: () => stopOther,
      environmentReconcile: async () => stopMonitor,
    });
    result.teardown();
    expect(stopMonitor).toHaveBeenCalledTimes(1);
    expect(stopOther).not.toHaveBeenCalled();
  });

  it("starts backup after every collection settled, a failing one included", async () => {
    const startBackup = vi.fn();
    let finishSkills: () => void = () => {};
    const done = hydrateThenBackup(
      [() => Promise.reject(new Error("macros.json unreadable")), () => new Promise<void>((r) => (finishSkills = r)), async () => {}],
      startBackup,
    );
    await vi.advanceTimersByTimeAsync(0);
    expect(startBackup).not.toHaveBeenCalled();
    finishSkills();
    await done;
    expect(startBackup).toHaveBeenCalledTimes(1);
  });
});

describe("command catalogue", () => {
  const actions = new Proxy({}, { get: () => vi.fn() }) as unknown as CatalogueActions;
  const many = <T extends object>(n: number, extra = {} as T) =>
    Array.from({ length: n }, (_, i) => ({ id: `${i}`, name: `n${i}`, title: `n${i}`, ...extra }));

  it("caps each source and names entries as the palette shows them", () => {
    const commands = buildCommandCatalogue(
      {
        candidates: [...many(8, { readiness: "ready_to_walk" }), { id: "x", title: "t", readiness: "needs_binding" }],
        workspaces: many(10, { state: "ready" }),
        history: many(9).map((entry) => ({ id: entry.id, goal: `goal ${entry.id}` })),
        recordings: many(9),
        skills: many(9).map((skill, i) => ({ ...skill, missingRequired: i === 0 })),
        schedules: many(7),
        routines: many(7, { items: 3 }),
        queuePending: 1,
      },
      actions,
    );
    const count = (prefix: string) => commands.filter((command) => command.id.startsWith(prefix)).length;
    expect(count("nav_")).toBe(9);
    expect(count("tailor_walk_")).toBe(6);
    expect(count("env_use_")).toBe(8);
    expect(count("env_stop_")).toBe(8);
    expect(count("run_hist_")).toBe(6);
    expect(count("queue_hist_")).toBe(6);
    expect(count("queue_macro_")).toBe(8);
    expect(count("run_skill_")).toBe(7);
    expect(count("queue_skill_")).toBe(8);
    expect(count("run_sched_")).toBe(6);
    expect(count("run_routine_")).toBe(6);
    expect(commands.find((c) => c.id === "queue_run")?.title).toBe("Run mission queue (1 pending)");
    expect(commands.find((c) => c.id === "run_routine_0")?.title).toBe("Run routine: n0 (3 items)");
    expect(commands.find((c) => c.id === "env_stop_0")?.title).toBe("Stop workspace: n0");
    expect(commands.slice(0, 6).map((c) => c.title)).toEqual([
      "Go to Define",
      "Go to Schedule",
      "Go to History",
      "Go to Macros",
      "Go to Skills",
      "Go to Insights",
    ]);
  });

  it("offers the queue entry only once something is pending, and ignores failing actions", async () => {
    expect(buildCommandCatalogue({ queuePending: 0 }, actions).some((c) => c.id === "queue_run")).toBe(false);
    const failing = { ...actions, runSchedule: () => Promise.reject(new Error("gone")) } as CatalogueActions;
    const command = buildCommandCatalogue({ schedules: [{ id: "s", name: "S" }] }, failing).find((c) => c.id === "run_sched_s")!;
    expect(() => command.action()).not.toThrow();
    await vi.advanceTimersByTimeAsync(0);
  });
});

describe("frame details", () => {
  const key = (k: string, mods: Partial<{ ctrlKey: boolean; metaKey: boolean; shiftKey: boolean }> = {}) => ({
    key: k,
    ctrlKey: false,
    metaKey: false,
    shiftKey: false,
    ...mods,
  });

  it.each([
    [key("k", { ctrlKey: true }), true],
    [key("K", { metaKey: true }), true],
    [key("k"), false],
    [key("j", { ctrlKey: true }), false],
  ])("palette shortcut %j → %s", (event, expected) => {
    expect(isPaletteShortcut(event)).toBe(expected);
  });

  it.each([
    [key("ArrowUp", { ctrlKey: true }), false, "older"],
    [key("ArrowDown", { ctrlKey: true }), false, "newer"],
    [key("Enter"), false, "compile"],
    [key("Enter", { shiftKey: true }), false, null],
    [key("Escape"), true, "stopDictation"],
    [key("Escape"), false, null],
  ] as const)("goal key %j (dictating %s) → %s", (event, dictating, expected) => {
    expect(goalKeyAction(event, dictating)).toBe(expected);
  });

  it.each([
    [0, null],
    [9, "9"],
    [10, "9+"],
  ])("Tailor badge for %d candidates is %j", (count, badge) => {
    expect(tailorBadge(count)).toBe(badge);
  });

  it("labels and colours engine log lines", () => {
    expect(engineLogLabel(1)).toBe("1 line");
    expect(engineLogLabel(0)).toBe("0 lines");
    expect(splitEngineLogLine("[10:00:01] Step ERROR here")).toEqual({ prefix: "[10:00:01]", rest: " Step ERROR here", tone: "error" });
    expect(splitEngineLogLine("Mission Completed")).toMatchObject({ prefix: "", tone: "success" });
  });
});
