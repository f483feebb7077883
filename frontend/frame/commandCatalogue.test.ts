import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { type CatalogueActions, buildCommandCatalogue } from "./commandCatalogue";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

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
    const command = buildCommandCatalogue({ schedules: [{ id: "s", name: "S" }] }, failing).find(
      (c) => c.id === "run_sched_s",
    )!;
    expect(() => command.action()).not.toThrow();
    await vi.advanceTimersByTimeAsync(0);
  });
});
