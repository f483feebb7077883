import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  RunWaitService,
  describeRunWaitCountdown,
  formatCountdown,
  formatWaitDuration,
  waitDurationMs,
  type RunWait,
  type RunWaitOutcome,
} from "./runWaitService";

function makeService(logger = { error: vi.fn() }) {
  const timers = {
    now: () => Date.now(),
    setTimeout: (cb: () => void, ms: number) => setTimeout(cb, ms),
    clearTimeout: (h: unknown) => clearTimeout(h as ReturnType<typeof setTimeout>),
  };
  return { service: new RunWaitService(timers, logger), logger };
}

describe("runWaitService", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(1_000_000);
  });
  afterEach(() => vi.useRealTimers());

  it("holds a wait for its total and reports it while active", async () => {
    const { service } = makeService();
    const seen: (RunWait | null)[] = [];
    service.subscribe((w) => seen.push(w));
    service.setContext({ stepId: "s1", phaseId: "p1", stepLabel: "Open page" });
    let outcome: RunWaitOutcome | undefined;
    void service.hold({ kind: "wait", label: "Waiting 1.5 s", totalMs: 1499.6 }).then((o) => (outcome = o));
    expect(service.getActive()).toEqual({
      id: "wait_1",
      kind: "wait",
      label: "Waiting 1.5 s",
      stepId: "s1",
      phaseId: "p1",
      stepLabel: "Open page",
      skippable: true,
      totalMs: 1500,
      startedAt: 1_000_000,
      endsAt: 1_001_500,
    });
    await vi.advanceTimersByTimeAsync(1499);
    expect(outcome).toBeUndefined();
    await vi.advanceTimersByTimeAsync(1);
    expect(outcome).toBe("elapsed");
    expect(service.getActive()).toBeNull();
    expect(seen.map((w) => w?.id ?? null)).toEqual([null, "wait_1", null]);
  });

  it("hands a listener that subscribes during a wait that wait at once", () => {
    const { service } = makeService();
    service.begin({ kind: "wait", label: "Waiting 3 s", totalMs: 3000, stepId: "first" });
    const seen: (RunWait | null)[] = [];
    service.subscribe((w) => seen.push(w));
    expect(seen).toEqual([expect.objectContaining({ id: "wait_1", label: "Waiting 3 s", stepId: "first" })]);
  });

  it("settles every pending sleep on skip and cancel, and reports the outcome on the handle", async () => {
    const { service } = makeService();
    const handle = service.begin({ kind: "wait_for", label: "Polling", totalMs: 10000 });
    const a = handle.sleep(500);
    const b = handle.sleep(9000);
    expect(handle.outcome).toBeUndefined();
    expect(service.skip()).toBe(true);
    await expect(Promise.all([a, b])).resolves.toEqual(["skipped", "skipped"]);
    expect(handle.outcome).toBe("skipped");
    // A settled wait answers further sleeps at once, and cannot be skipped or cancelled again.
    await expect(handle.sleep(5000)).resolves.toBe("skipped");
    expect(service.skip()).toBe(false);
    service.cancelAll();
    expect(handle.outcome).toBe("skipped");
    handle.end();
    expect(service.getActive()).toBeNull();

    const second = service.begin({ kind: "pacing", label: "Pacing", totalMs: 3000 });
    const pending = second.sleep(3000);
    service.cancelAll();
    await expect(pending).resolves.toBe("cancelled");
    expect(second.outcome).toBe("cancelled");
  });

  it("refuses to skip an unskippable wait but still cancels it", async () => {
    const { service } = makeService();
    const handle = service.begin({ kind: "repair_wait", label: "Settling", totalMs: 2000, skippable: false });
    const sleep = handle.sleep(2000);
    expect(service.skip()).toBe(false);
    service.cancelAll();
    await expect(sleep).resolves.toBe("cancelled");
  });

  it("ends the active wait as elapsed when a new one begins", async () => {
    const { service } = makeService();
    const first = service.begin({ kind: "wait", label: "First", totalMs: 60000 });
    const pending = first.sleep(60000);
    const second = service.begin({ kind: "retry_backoff", label: "Second", totalMs: 500 });
    await expect(pending).resolves.toBe("elapsed");
    expect(first.outcome).toBeUndefined();
    await expect(first.sleep(1000)).resolves.toBe("elapsed");
    // Ending the old handle must not end the new wait.
    first.end();
    expect(service.getActive()?.id).toBe(second.id);
    expect(second.id).toBe("wait_2");
  });

  it("counts the time left and treats negative sleeps as zero", async () => {
    const { service } = makeService();
    const handle = service.begin({ kind: "wait", label: "W", totalMs: 4000 });
    await vi.advanceTimersByTimeAsync(1500);
    expect(handle.remainingMs()).toBe(2500);
    const sleep = handle.sleep(-20);
    await vi.advanceTimersByTimeAsync(0);
    await expect(sleep).resolves.toBe("elapsed");
    await vi.advanceTimersByTimeAsync(5000);
    expect(handle.remainingMs()).toBe(0);
  });

  it("keeps notifying when a listener throws, and stops after unsubscribe", () => {
    const { service, logger } = makeService();
    const good = vi.fn();
    service.subscribe(() => {
      throw new Error("boom");
    });
    const unsubscribe = service.subscribe(good);
    service.begin({ kind: "wait", label: "W", totalMs: 10 });
    expect(good.mock.calls.map(([w]) => w?.label ?? null)).toEqual([null, "W"]);
    expect(logger.error).toHaveBeenCalledWith("runWaitService listener failed:", expect.any(Error));
    unsubscribe();
    service.begin({ kind: "wait", label: "W2", totalMs: 10 });
    expect(good).toHaveBeenCalledTimes(2);
  });
});

describe("wait durations", () => {
  it.each<[Record<string, unknown> | undefined, number]>([
    [{ duration: "2500" }, 2500],
    [{ duration: -5 }, 0],
    [{ duration: 999999 }, 120000],
    [{}, 1000],
    [undefined, 1000],
    [{ ms: 300, timeout: 9000 }, 300],
    [{ timeout: 9000 }, 9000],
    [{ duration: "soon", ms: 50 }, 1000],
    [{ duration: null, ms: 50 }, 50],
  ])("%j waits %i ms", (params, expected) => {
    expect(waitDurationMs(params)).toBe(expected);
  });

  it("takes the caller's default", () => {
    expect(waitDurationMs({}, 250)).toBe(250);
  });

  it.each([
    [400, "0.4 s"],
    [3000, "3 s"],
    [12000, "12 s"],
    [12400, "12 s"],
    [2500, "2.5 s"],
    [0, "0 s"],
  ])("label of %i ms is %s", (ms, label) => {
    expect(formatWaitDuration(ms)).toBe(label);
  });

  it.each([
    [4200, "4.2s"],
    [0, "0.0s"],
    [10000, "10s"],
    [10001, "11s"],
    [59500, "60s"],
    [60000, "1:00"],
    [65200, "1:06"],
    [125000, "2:05"],
  ])("countdown of %i ms reads %s", (ms, text) => {
    expect(formatCountdown(ms)).toBe(text);
  });

  it("describes the active wait for the plan view", () => {
    const wait: RunWait = {
      id: "wait_3",
      kind: "wait_for",
      label: "Waiting for the title",
      stepId: "s4",
      skippable: true,
      totalMs: 20000,
      startedAt: 0,
      endsAt: 20000,
    };
    expect(describeRunWaitCountdown(wait, 15000)).toEqual({
      label: "Waiting for the title",
      stepId: "s4",
      remaining: "5.0s",
      total: "20s",
      progress: 0.75,
      continueLabel: "Continue now",
      explanation:
        "Polling until the screen matches. Continue now takes one last look, then moves on without a confirmed match.",
    });
    const fixed = describeRunWaitCountdown({ ...wait, kind: "retry_backoff", skippable: false }, 0);
    expect(fixed.continueLabel).toBeUndefined();
    expect(fixed.explanation).toBe("A short breather before the step is retried.");
  });
});
