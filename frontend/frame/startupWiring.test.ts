import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { STARTUP_WIRING_ORDER, hydrateThenBackup, runStartupWiring } from "./startupWiring";
import { MemoryStorage } from "../testing/fakeNative";
import { MANIFEST_TIMEOUT_MS, UpdateCheckerService } from "../updates/updateCheckerService";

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

  it("a release manifest that never answers ends after its time-out, and the inits after the update check then run", async () => {
    const storage = new MemoryStorage();
    const signals: AbortSignal[] = [];
    const headTimeouts: number[] = [];
    const checker = new UpdateCheckerService({
      storage: () => storage,
      now: () => Date.parse("2026-06-01T10:00:00Z"),
      isShell: () => true,
      makerOrigin: () => "http://127.0.0.1:4000/",
      currentVersion: async () => "0.8.8",
      head: async (_url, timeoutMs) => {
        headTimeouts.push(timeoutMs);
        return { status: 200, headers: { "last-modified": "Mon, 01 Jan 2024 00:00:00 GMT" } };
      },
      getJson: (_url, signal) => {
        signals.push(signal);
        return new Promise(() => {});
      },
      notify: vi.fn(),
      log: vi.fn(),
      updater: { check: async () => null, downloadAndInstall: async () => undefined },
      restart: async () => undefined,
      openUrl: vi.fn(),
    });
    const order: string[] = [];
    const later = (id: string) => () => void order.push(id);
    const wiring = runStartupWiring({
      dailyDigest: later("dailyDigest"),
      updateCheckerBoot: () => checker.bootCheck(),
      agentBridgeHost: later("agentBridgeHost"),
      tailorImport: later("tailorImport"),
    });
    await vi.advanceTimersByTimeAsync(MANIFEST_TIMEOUT_MS - 1);
    expect(order).toEqual(["dailyDigest"]);
    expect(signals).toHaveLength(1);
    expect(signals[0].aborted).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await wiring;
    expect(order).toEqual(["dailyDigest", "agentBridgeHost", "tailorImport"]);
    expect(signals[0].aborted).toBe(true);
    expect(headTimeouts).toEqual([10000]);
    expect(checker.getState().status).toBe("up_to_date");
  });
});
