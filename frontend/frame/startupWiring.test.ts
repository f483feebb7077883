import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { STARTUP_WIRING_ORDER, hydrateThenBackup, runStartupWiring } from "./startupWiring";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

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
      [
        () => Promise.reject(new Error("macros.json unreadable")),
        () => new Promise<void>((r) => (finishSkills = r)),
        async () => {},
      ],
      startBackup,
    );
    await vi.advanceTimersByTimeAsync(0);
    expect(startBackup).not.toHaveBeenCalled();
    finishSkills();
    await done;
    expect(startBackup).toHaveBeenCalledTimes(1);
  });
});
