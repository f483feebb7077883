import { describe, expect, it } from "vitest";
import { MemoryStorage } from "../testing/fakeNative";
import { LlmUsage, USAGE_STORAGE_KEY } from "./llmUsage";

describe("clearing the usage totals", () => {
  it("forgets the days and this page's totals, and a pending save does not write them back", () => {
    const storage = new MemoryStorage();
    const pending: (() => void)[] = [];
    const timers = { setTimeout: (cb: () => void) => pending.push(cb), clearTimeout: () => pending.splice(0) };
    const usage = new LlmUsage({ storage, now: () => Date.now(), timers });
    usage.recordLlmUsage(4000, 4000);
    usage.clear();
    pending.forEach((save) => save());
    expect(usage.getLlmUsageSummary()).toMatchObject({ sessionTokens: 0, sessionCalls: 0, todayTokens: 0 });
    expect(JSON.parse(storage.getItem(USAGE_STORAGE_KEY)!)).toEqual([]);
    expect(new LlmUsage({ storage, now: () => Date.now(), timers }).getLlmUsageSummary().todayTokens).toBe(0);
  });
});
