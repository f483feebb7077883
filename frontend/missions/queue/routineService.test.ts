import { describe, expect, it, vi } from "vitest";
import type { MultiWindowMissionPlan } from "../../plan/planTypes";
import { MemoryStorage } from "../../testing/fakeNative";
import type { QueueItem } from "./queueItems";
import { ROUTINES_STORAGE_KEY, type RoutineQueue, RoutineService } from "./routineService";

const plan = (goal: string): MultiWindowMissionPlan => ({ id: `plan_${goal}`, goal, chatId: "", phases: [] });

function item(n: number, extra: Partial<QueueItem> = {}): QueueItem {
  return {
    id: `q${n}`,
    kind: "plan",
    label: `item ${n}`,
    status: "completed",
    addedAt: n,
    plan: plan(`${n}`),
    ...extra,
  };
}

function setup(storage = new MemoryStorage()) {
  let clock = 1000;
  const queue = {
    enqueuePlan: vi.fn(),
    enqueueMacro: vi.fn(),
    enqueueSkill: vi.fn(),
    start: vi.fn(),
  } as unknown as RoutineQueue & Record<keyof RoutineQueue, ReturnType<typeof vi.fn>>;
  const routines = new RoutineService({ storage: () => storage, now: () => clock++, random: Math.random, queue });
  return { routines, queue, storage };
}

describe("routines", () => {
  it("keeps the first 20 of 25 queue items, without the cancelled ones, under a default name", () => {
    const { routines } = setup();
    const items = Array.from({ length: 25 }, (_, i) => item(i, i === 0 ? { status: "cancelled" } : {}));
    items[1]!.runIf = "prev_failed";
    const saved = routines.save("  ", routines.queueItemsToRoutineItems(items))!;
    expect(saved.items).toHaveLength(20);
    expect(saved.items[0]).toEqual({ kind: "plan", label: "item 1", runIf: "prev_failed", plan: plan("1") });
    expect(saved.items[19]!.label).toBe("item 20");
    expect(saved.name).toBe("Routine (20 items)");
    expect(saved.id).toMatch(/^routine_\d+_[0-9a-z]{7}$/);
    expect(routines.save("Empty", [])).toBeUndefined();
  });

  it("pushes out the oldest-placed routine at the 21st", () => {
    const { routines, storage } = setup();
    for (let i = 1; i <= 21; i++) routines.save(`R${i}`, [{ kind: "plan", label: "x", plan: plan("x") }]);
    const names = routines.list().map((r) => r.name);
    expect(names).toHaveLength(20);
    expect(names).not.toContain("R1");
    expect(names[0]).toBe("R21");
    expect(JSON.parse(storage.getItem(ROUTINES_STORAGE_KEY)!)).toHaveLength(20);
  });

  it("enqueues the items that have their source, skipping the rest, and runs only when something was enqueued", () => {
    const { routines, queue } = setup();
    const saved = routines.save("Morning", [
      { kind: "plan", label: "Plan", plan: plan("p"), runIf: "prev_succeeded" },
      { kind: "plan", label: "No plan" },
      { kind: "macro", label: "Macro", recordingId: "rec", macroOptions: { speedMultiplier: 2 } },
      { kind: "macro", label: "No recording" },
      { kind: "skill", label: "Skill", skillId: "sk", parameterValues: { q: "a" } },
      { kind: "watch", label: "Unknown kind" },
    ])!;
    expect(routines.run(saved.id, { stopOnFailure: true })).toBe(3);
    expect(queue.enqueuePlan).toHaveBeenCalledWith(plan("p"), "Plan", { runIf: "prev_succeeded" });
    expect(queue.enqueueMacro).toHaveBeenCalledWith("rec", "Macro", { speedMultiplier: 2 }, { runIf: undefined });
    expect(queue.enqueueSkill).toHaveBeenCalledWith("sk", "Skill", { q: "a" }, { runIf: undefined });
    expect(queue.start).toHaveBeenCalledWith({ stopOnFailure: true });
    const empty = routines.save("Nothing runnable", [{ kind: "plan", label: "No plan" }])!;
    queue.start.mockClear();
    expect(routines.run(empty.id)).toBe(0);
    expect(routines.enqueue("routine_missing")).toBe(0);
    expect(queue.start).not.toHaveBeenCalled();
  });

  it("renames only to a new non-blank name and lists the latest change first", () => {
    const { routines } = setup();
    const a = routines.save("A", [{ kind: "plan", label: "x", plan: plan("x") }])!;
    routines.save("B", [{ kind: "plan", label: "x", plan: plan("x") }]);
    routines.rename(a.id, "   ");
    routines.rename(a.id, "A");
    expect(routines.list().map((r) => r.name)).toEqual(["B", "A"]);
    routines.rename(a.id, " Renamed ");
    expect(routines.list().map((r) => r.name)).toEqual(["Renamed", "B"]);
    routines.remove(a.id);
    expect(routines.get(a.id)).toBeUndefined();
  });

  it("loads only valid routines and strips engine-only params from their plans", () => {
    const storage = new MemoryStorage();
    const stepPlan = { ...plan("p"), phases: [{ steps: [{ id: "s", params: { __dialogBound: true, text: "hi" } }] }] };
    storage.setItem(
      ROUTINES_STORAGE_KEY,
      JSON.stringify([
        {
          id: "routine_1",
          name: "Good",
          createdAt: 1,
          updatedAt: 2,
          items: [{ kind: "plan", label: "p", plan: stepPlan }],
        },
        { id: "routine_2", name: "Bad item", createdAt: 1, items: [{ kind: "plan" }] },
        { id: "routine_3", createdAt: 1, items: [] },
      ]),
    );
    const { routines } = setup(storage);
    const loaded = routines.list();
    expect(loaded.map((r) => r.name)).toEqual(["Good"]);
    expect(loaded[0]!.items[0]!.plan!.phases[0]!.steps[0]!.params).toEqual({ text: "hi" });
  });
});

describe("routines from a backup", () => {
  const stored = (id: string, updatedAt: number, params: Record<string, unknown> = {}) => ({
    id,
    name: id,
    createdAt: 1,
    updatedAt,
    items: [
      {
        kind: "plan",
        label: "step",
        plan: {
          id: `plan_${id}`,
          goal: id,
          chatId: "",
          phases: [{ id: "p1", label: "P", steps: [{ id: "s1", action: "click", params }] }],
        },
      },
    ],
  });

  it("merges by id with the backup winning, drops invalid ones and engine-only params, and keeps the 20 newest", () => {
    const { routines } = setup();
    const mine = routines.save("Mine", [{ kind: "plan", label: "x", plan: plan("x") }])!;
    const taken = routines.mergeImported([
      { ...stored(mine.id, 5000), name: "From backup" },
      stored("routine_b", 4000, { __resolvedWindowId: "native_1", x: 3 }),
      { id: "bad" },
      "not a routine",
    ]);
    expect(taken).toBe(2);
    const list = routines.list();
    expect(list.map((r) => r.name)).toEqual(["From backup", "routine_b"]);
    expect(list[1].items[0].plan?.phases[0].steps[0].params).toEqual({ x: 3 });

    routines.mergeImported(Array.from({ length: 25 }, (_, i) => stored(`routine_${i}`, 10_000 + i)));
    expect(routines.list()).toHaveLength(20);
    expect(routines.list()[0].id).toBe("routine_24");
  });
});
